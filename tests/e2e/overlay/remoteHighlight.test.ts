// In Chromium: a question that the phone remote highlights while the panel shows the Answered tab
// (or is closed on it) is in view once the Live list that the remote brings forward is in place,
// also for a list long enough to be built over several frames.

import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, type Chromium } from "../support/chromium";
import { serveComponentPage, type ComponentPage } from "../support/componentPage";

let harness: ComponentPage;
let chromium: Chromium;

beforeAll(async () => {
  harness = await serveComponentPage(join(dirname(fileURLToPath(import.meta.url)), "page"));
  chromium = await launchChromium();
});
afterAll(async () => {
  await chromium?.close();
  await harness?.close();
});

interface ListView {
  rows: number;
  opening: boolean;
  scrollTop: number;
  bottom: number;
  row: { top: number; bottom: number } | null;
  view: { top: number; bottom: number };
}

/** The Live list's scroll position and the highlighted row's box against the list's visible box. */
function readList(page: Page): Promise<ListView | null> {
  return page.evaluate(() => {
    const list = document.querySelector<HTMLElement>(".tv-panel:not(.is-closed) .tv-chat.is-live");
    if (!list) return null;
    const box = (el: Element) => {
      const r = el.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom };
    };
    const row = list.querySelector(":scope > .tv-msg.tv-remote-selected");
    return {
      rows: list.querySelectorAll(":scope > .tv-msg.is-live").length,
      opening: list.style.visibility === "hidden",
      scrollTop: list.scrollTop,
      bottom: list.scrollHeight - list.clientHeight,
      row: row && box(row),
      view: { top: list.getBoundingClientRect().top + list.clientTop, bottom: list.getBoundingClientRect().top + list.clientTop + list.clientHeight },
    };
  });
}

const inView = (v: ListView | null) => !!v?.row && v.row.top >= v.view.top - 1 && v.row.bottom <= v.view.bottom + 1;

const frames = (page: Page, n: number) =>
  page.evaluate(
    (count) =>
      new Promise<void>((resolve) => {
        const step = (left: number) => (left === 0 ? resolve() : requestAnimationFrame(() => step(left - 1)));
        step(count);
      }),
    n,
  );

describe("the phone remote's highlight", () => {
  it.each([
    [12, "shows the Answered tab"],
    [12, "is closed on the Answered tab"],
    [150, "shows the Answered tab"],
    [150, "is closed on the Answered tab"],
  ])("is in view with %i open questions when the panel %s and the phone sends down", async (open, how) => {
    const { context, page } = await chromium.teacher();
    try {
      await page.goto(harness.url(`open=${open}`));
      await page.locator(".tv-widget").click();
      await expect.poll(async () => (await readList(page))?.rows, { timeout: 20_000 }).toBe(open);
      await page.locator(".tv-panel .tv-tab").nth(1).click();
      await page.locator(".tv-chat:not(.is-live)").waitFor();
      if (how.startsWith("is closed")) {
        await page.locator(".tv-panel .tv-close").click();
        await page.locator(".tv-panel.is-closed").waitFor({ state: "attached" });
      }

      await page.evaluate(() => (window as unknown as { presenter: { remote(c: string): void } }).presenter.remote("down"));

      // The oldest question is highlighted, far from the end the list opens at.
      await expect.poll(async () => (await readList(page))?.rows, { timeout: 20_000 }).toBe(open);
      await expect.poll(async () => page.locator(".tv-remote-selected .tv-msg-text").textContent()).toBe("Open question number 1");
      await expect.poll(async () => readList(page).then((v) => !v?.opening && inView(v)), { timeout: 10_000 }).toBe(true);
      // And it stays there: nothing that the opening list still had pending scrolls it away.
      await frames(page, 30);
      const settled = await readList(page);
      expect(inView(settled), JSON.stringify(settled)).toBe(true);
      expect(settled!.bottom, "the list must be longer than its view").toBeGreaterThan(0);
      expect(settled!.scrollTop).toBeLessThan(settled!.bottom);
    } finally {
      await context.close();
    }
  });
});
