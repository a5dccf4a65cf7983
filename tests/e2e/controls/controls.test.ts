// The presenter's controls in the real program: a real pointer drag of the card that the next
// start remembers, and a phone remote that steers the panel and marks a question answered.

import { afterAll, describe, expect, it } from "vitest";
import { launchChromium, type Chromium } from "../support/chromium";
import { ScriptedStudent, closeBackendClients, questionsOf, sleep, type SessionRow } from "../support/backend";
import { artifactPath, drag, moveMouse, screenshot, screenState, waitForPointerRouting } from "../support/display";
import { exitAllPrograms, launchProgram, makeTempHome, type RunningProgram } from "../support/nativeApp";
import { activeSession } from "../support/backend";
import { overlayWindow, type ScreenPoint } from "../overlay/overlayDriver";
import { until } from "../support/retry";
import { waitForRest } from "../support/settle";

const widgetPosKey = "ltpzxbwe-msciqmjlcj.widget-pos";
const remoteTokenKey = (sessionId: string) => `ltpzxbwe-msciqmjlcj.remote.${sessionId}`;

let chromium: Chromium | null = null;
const home = makeTempHome();

afterAll(async () => {
  await chromium?.close();
  await exitAllPrograms();
  await closeBackendClients();
  home.remove();
});

/** Starts a class from the start screen and waits for the overlay's card. */
async function startClass(program: RunningProgram): Promise<SessionRow> {
  await program.waitFor("control", "!!document.querySelector('button.tv-pstart-btn:enabled')", 30_000);
  // Reach the overlay page once while it is still hidden: a first connection made while the window
  // is being shown has been seen to keep answering from a page that never changes.
  await program.evaluate("overlay", "document.readyState");
  await program.evaluate("control", "document.querySelector('button.tv-pstart-btn').click()");
  await program.waitFor("overlay", "!!document.querySelector('.tv-presenter .tv-widget')", 30_000);
  return until(async () => {
    const found = await activeSession();
    if (!found) throw new Error("no active class yet");
    return found;
  });
}

/**
 * The centre of an element of the presenter layer on the screen. WebKit reports rectangles inside
 * the zoomed layer in the layer's own pixels; the layer root, which covers the window, gives the
 * factor back to page pixels whatever the engine does.
 */
async function screenPointOf(program: RunningProgram, selector: string): Promise<ScreenPoint> {
  await waitForRest(program, "overlay", selector);
  const win = await overlayWindow(program);
  const page = await program.evaluate<{ x: number; y: number } | null>(
    "overlay",
    `(() => {
      const el = document.querySelector(${JSON.stringify(selector)});
      const root = document.querySelector(".tv-presenter");
      if (!el || !root) return null;
      const toPage = innerWidth / root.getBoundingClientRect().width;
      const r = el.getBoundingClientRect();
      return { x: (r.left + r.width / 2) * toPage * devicePixelRatio, y: (r.top + r.height / 2) * toPage * devicePixelRatio };
    })()`,
  );
  if (!page) throw new Error(`no ${selector} in the overlay page`);
  return { x: Math.round(win.x + page.x), y: Math.round(win.y + page.y) };
}

const inOverlay = <T>(program: RunningProgram, expression: string) => program.evaluate<T>("overlay", expression);

/** Both themes of the whole screen, each once the layer and the screen are still; the class is swapped only for the picture. */
async function shootBothThemes(program: RunningProgram, name: string): Promise<void> {
  await waitForRest(program, "overlay", "#root");
  await screenshot(artifactPath(`${name}-dark.png`));
  const dark = await screenState();
  await inOverlay(program, "document.querySelector('.tv-presenter').classList.add('tv-light')");
  await waitForRest(program, "overlay", "#root");
  await screenshot(artifactPath(`${name}-light.png`), { changedFrom: dark });
  await inOverlay(program, "document.querySelector('.tv-presenter').classList.remove('tv-light')");
}

describe("presenter controls in the real program", () => {
  let program: RunningProgram;
  let session: SessionRow;

  it("moves the card with a real pointer drag and shows it there again after a restart", async () => {
    program = await launchProgram({ home });
    session = await startClass(program);
    await until(async () => {
      if (!(await inOverlay<boolean>(program, "document.visibilityState === 'visible' && !!document.querySelector('.tv-widget')"))) throw new Error("overlay not ready");
    });
    const from = await screenPointOf(program, ".tv-presenter .tv-widget");
    const to = { x: from.x - 420, y: from.y + 260 };
    // As a hand would, rest on the card first until the overlay window takes the pointer.
    // (A pixel beside the press point: xdotool's synchronous move waits for a move that happens.)
    await moveMouse(from.x - 2, from.y);
    await waitForPointerRouting((await overlayWindow(program)).id, true);
    await drag(from, to, 16);

    const stored = await until(async () => {
      const text = await inOverlay<string | null>(program, `localStorage.getItem(${JSON.stringify(widgetPosKey)})`);
      if (!text) throw new Error("no stored card position yet");
      return JSON.parse(text) as { x: number; y: number };
    });
    expect(Number.isInteger(stored.x) && Number.isInteger(stored.y)).toBe(true);
    // The drag's closing click did not open the panel, and the overlay no longer holds the pointer.
    expect(await inOverlay(program, "document.querySelector('.tv-panel').classList.contains('is-closed')")).toBe(true);
    expect(await inOverlay(program, "document.documentElement.dataset.tvDragging ?? null")).toBeNull();
    const moved = await screenPointOf(program, ".tv-presenter .tv-widget");
    expect(Math.abs(moved.x - to.x)).toBeLessThanOrEqual(3);
    expect(Math.abs(moved.y - to.y)).toBeLessThanOrEqual(3);
    await shootBothThemes(program, "controls-moved-card");

    await program.exit();
    program = await launchProgram({ home });
    await program.waitFor("overlay", "!!document.querySelector('.tv-presenter.tv-widget-moved .tv-widget')", 30_000);
    const again = await until(async () => {
      const point = await screenPointOf(program, ".tv-presenter .tv-widget");
      if (Math.abs(point.x - to.x) > 3 || Math.abs(point.y - to.y) > 3) throw new Error(`card at ${point.x},${point.y}`);
      return point;
    });
    expect(again).toBeTruthy();
  });

  it("follows a phone remote: down, down, answer marks the second open question answered", async () => {
    const student = await ScriptedStudent.join(session.code);
    for (const body of ["First question from the back row", "Second question about fractions", "Third question, the newest"]) {
      await student.ask(body);
      await sleep(30); // distinct creation times
    }
    await program.waitFor("overlay", "document.querySelector('.tv-widget .tv-badge')?.textContent === '3'", 20_000);

    // The teacher opens the phone-remote dialog from the panel head; the dialog asks for a link.
    await inOverlay(program, "document.querySelector('.tv-widget').click()");
    await program.waitFor("overlay", "!!document.querySelector('.tv-panel:not(.is-closed) .tv-head .tv-remote-btn')");
    await inOverlay(program, "document.querySelector('.tv-remote-btn').click()");
    await program.waitFor("overlay", "!!document.querySelector('.tv-remote-dialog .tv-qr-tile svg')", 20_000);
    await shootBothThemes(program, "controls-remote-dialog");
    await inOverlay(program, "[...document.querySelectorAll('.tv-remote-dialog button')].find((b) => b.textContent === 'Done').click()");
    await inOverlay(program, "document.querySelector('.tv-panel .tv-close').click()");
    await program.waitFor("overlay", "document.querySelector('.tv-panel').classList.contains('is-closed')");

    const token = await program.evaluate<string>("control", `localStorage.getItem(${JSON.stringify(remoteTokenKey(session.id))})`);
    expect(token).toMatch(/^[0-9a-f]{32}$/);
    const studentSite = process.env.TV_TEST_STUDENT_URL;
    if (!studentSite) throw new Error("TV_TEST_STUDENT_URL is not set; scripts/test-e2e.sh exports it");

    chromium = await launchChromium();
    const { page } = await chromium.student();
    await page.goto(`${studentSite}/r/${token}`);
    for (const command of ["down", "down", "answer"]) {
      const button = page.locator(`button[data-command="${command}"]`);
      await button.waitFor();
      await until(async () => {
        if (!(await button.isEnabled())) throw new Error(`${command} not ready`);
      });
      await button.click();
    }

    const rows = await until(async () => {
      const found = await questionsOf(session.id);
      if (!found.some((q) => q.status === "answered")) throw new Error("nothing answered yet");
      return found;
    }, 20_000);
    const byAge = [...rows].sort((a, b) => Date.parse(a.created_at) - Date.parse(b.created_at));
    expect(byAge.map((q) => q.status)).toEqual(["active", "answered", "active"]);
    // The phone opened the panel, and the highlight moved on to the newest open question.
    expect(await inOverlay(program, "!!document.querySelector('.tv-panel:not(.is-closed)')")).toBe(true);
    await program.waitFor("overlay", "document.querySelector('.tv-remote-selected .tv-msg-text')?.textContent === 'Third question, the newest'");
    await shootBothThemes(program, "controls-remote-selected");
  });
});
