// The pieces every end-to-end test stands on: the program starts and both its pages answer, its
// local storage survives a restart with the same home, and Chromium reaches the stack's pages.

import { afterAll, describe, expect, it } from "vitest";
import { browserVariantUrl, launchChromium, type Chromium } from "./support/chromium";
import { artifactPath, screenshot, windowsOf } from "./support/display";
import { exitAllPrograms, launchProgram, makeTempHome } from "./support/nativeApp";

afterAll(async () => {
  await exitAllPrograms();
});

describe("the desktop program", () => {
  it("starts with a control and an overlay page that evaluate scripts", async () => {
    const program = await launchProgram();
    expect(await program.evaluate("control", "window.__TV_SHELL__.metadata.currentWindow.label")).toBe("control");
    expect(await program.evaluate("overlay", "window.__TV_SHELL__.metadata.currentWindow.label")).toBe("overlay");
    // Promises are awaited, objects come back as values, and page errors reach the test.
    expect(await program.evaluate("control", "new Promise((r) => setTimeout(() => r({ n: 2, s: 'é…' }), 50))")).toEqual({ n: 2, s: "é…" });
    await expect(program.evaluate("control", "Promise.reject(new Error('refused on purpose'))")).rejects.toThrow(/refused on purpose/);
    await expect(program.evaluate("overlay", "notDefinedAnywhere.x")).rejects.toThrow(/notDefinedAnywhere/);

    const windows = await windowsOf(program.pid);
    expect(windows.length).toBeGreaterThan(0);
    await screenshot(artifactPath("smoke-program.png"));
    expect(await program.exit()).not.toBe("SIGKILL");
  });

  it("keeps its local storage across a restart with the same home", async () => {
    const home = makeTempHome();
    try {
      const first = await launchProgram({ home });
      await first.evaluate("control", "localStorage.setItem('tv-e2e-probe', 'kept')");
      await first.exit();
      const second = await launchProgram({ home });
      expect(await second.waitFor("control", "localStorage.getItem('tv-e2e-probe')")).toBe("kept");
      await second.exit();
    } finally {
      home.remove();
    }
  });
});

describe("Chromium", () => {
  let browser: Chromium | null = null;
  afterAll(async () => {
    await browser?.close();
  });

  it("opens the stack's browser variant", async () => {
    const served = await browserVariantUrl();
    browser = await launchChromium();
    const { page } = await browser.teacher();
    const response = await page.goto(served);
    expect(response?.ok()).toBe(true);
    await page.waitForSelector("#root > *", { timeout: 20_000 });
  });
});
