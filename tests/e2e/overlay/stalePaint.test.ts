// The overlay window is transparent over the whole monitor: wherever nothing of the layer is, the
// screen must show exactly the window below. Each frame has to replace what the last one left, or
// a card that moved away, a closed panel or their shadows stay behind as ghosts (and a shadow
// painted again over itself darkens). This compares the pixels where the card and the panel were
// with those of a test-pattern window below, after a real drag and after the panel's slide, having
// first seen the card and the panel drawn over that window.

import { execFile, spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, afterEach, describe, expect, it } from "vitest";
import { closeBackendClients } from "../support/backend";
import { artifactPath, drag, moveMouse, screenshot, waitForPointerRouting, waitForStillWindow } from "../support/display";
import { exitAllPrograms, launchProgram, type RunningProgram } from "../support/nativeApp";
import { until } from "../support/retry";
import { waitForRest } from "../support/settle";
import { overlayWindow, screenPointOf, startClass } from "./overlayDriver";

const run = promisify(execFile);

interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

const patterns: ChildProcess[] = [];
const folders: string[] = [];
afterEach(() => {
  for (const child of patterns.splice(0)) child.kill("SIGTERM");
  for (const dir of folders.splice(0)) rmSync(dir, { recursive: true, force: true });
});
afterAll(async () => {
  await exitAllPrograms();
  await closeBackendClients();
});

/** A window of another program under the overlay, filled with one bright colour, and where X shows it. */
async function openPatternWindow(area: Rect): Promise<Rect & { id: string }> {
  const name = `tvpattern${process.pid}x${patterns.length + 1}`;
  const child = spawn(
    "xmessage",
    ["-name", name, "-geometry", `${area.width}x${area.height}+${area.x}+${area.y}`, "-xrm", "*background: #fde047", "-xrm", "*foreground: #fde047", " "],
    { stdio: "ignore" },
  );
  patterns.push(child);
  return until(async () => {
    const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--classname", name]);
    const id = stdout.split("\n").filter(Boolean)[0];
    if (!id) throw new Error("the pattern window is not mapped yet");
    // xwininfo names the client's own corner on the screen, below the window manager's frame.
    const info = (await run("xwininfo", ["-id", id])).stdout;
    const value = (label: string) => Number(info.match(new RegExp(`${label}:\\s+(-?\\d+)`))?.[1] ?? NaN);
    return { id, x: value("Absolute upper-left X"), y: value("Absolute upper-left Y"), width: value("Width"), height: value("Height") };
  });
}

function intersect(a: Rect, b: Rect): Rect | null {
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  const right = Math.min(a.x + a.width, b.x + b.width);
  const bottom = Math.min(a.y + a.height, b.y + b.height);
  return right > x && bottom > y ? { x, y, width: right - x, height: bottom - y } : null;
}

/** An element's box in screen pixels, grown by `margin` CSS pixels on every side (its shadow). */
async function screenRectOf(program: RunningProgram, selector: string, margin: number): Promise<Rect> {
  const win = await overlayWindow(program);
  // As screenPointOf: rectangles inside a zoomed element come before its zoom.
  const r = await program.evaluate<{ x: number; y: number; width: number; height: number; dpr: number }>(
    "overlay",
    `(() => {
      const el = document.querySelector(${JSON.stringify(selector)});
      const layer = el.closest(".tv-presenter");
      const zoom = (layer && Number(getComputedStyle(layer).zoom)) || 1;
      const b = el.getBoundingClientRect();
      return { x: b.left * zoom, y: b.top * zoom, width: b.width * zoom, height: b.height * zoom, dpr: window.devicePixelRatio };
    })()`,
  );
  const dpr = r.dpr;
  return {
    x: Math.round(win.x + (r.x - margin) * dpr),
    y: Math.round(win.y + (r.y - margin) * dpr),
    width: Math.round((r.width + 2 * margin) * dpr),
    height: Math.round((r.height + 2 * margin) * dpr),
  };
}

/**
 * How many pixels of `area` (screen pixels) differ between the screen and the pattern window's own
 * contents. The window is grabbed by itself, so the overlay above it is not in that picture.
 */
async function pixelsDifferingFromBelow(pattern: Rect & { id: string }, area: Rect, picture: string): Promise<{ differing: number; total: number }> {
  const region = intersect(area, pattern);
  if (!region) throw new Error(`the area ${JSON.stringify(area)} is not over the pattern window ${JSON.stringify(pattern)}`);
  const dir = mkdtempSync(join(tmpdir(), "tv-stale-"));
  folders.push(dir);
  const screen = await screenshot(artifactPath(`${picture}.png`));
  const below = join(dir, "below.png");
  await run("import", ["-window", pattern.id, below]);
  const crop = (file: string, x: number, y: number, out: string) =>
    run("convert", [file, "-crop", `${region.width}x${region.height}+${x}+${y}`, "+repage", out]);
  const screenPart = artifactPath(`${picture}-area.png`);
  const belowPart = artifactPath(`${picture}-area-below.png`);
  await crop(screen, region.x, region.y, screenPart);
  await crop(below, region.x - pattern.x, region.y - pattern.y, belowPart);
  // compare prints the count of differing pixels on stderr and exits with 1 when there are any; the
  // picture of the differences is kept beside the screenshots for a person to look at.
  const counted = await run("compare", ["-metric", "AE", "-fuzz", "3%", screenPart, belowPart, artifactPath(`${picture}-area-diff.png`)]).then(
    (r) => r.stderr,
    (e: { stderr?: string }) => e.stderr ?? "",
  );
  const differing = Number.parseFloat(counted);
  if (!Number.isFinite(differing)) throw new Error(`compare gave no pixel count: ${counted}`);
  return { differing, total: region.width * region.height };
}

/**
 * Waits (a software renderer may take a while over a frame) until the area shows the window below,
 * give or take a pixel in a thousand; stale paint never goes away by itself, so it fails then.
 */
async function showsWindowBelow(pattern: Rect & { id: string }, area: Rect, picture: string, where: string): Promise<void> {
  await until(async () => {
    const { differing, total } = await pixelsDifferingFromBelow(pattern, area, picture);
    if (differing > total * 0.001) throw new Error(`${differing} of ${total} pixels ${where} differ from the window below (see ${picture}*.png)`);
  }, 15_000);
}

/**
 * The control for `showsWindowBelow`: waits until most of the element's own box, where it lies over
 * the pattern, differs from the window below. Without it an overlay that never drew the card or
 * the panel over another window would leave nothing stale and pass.
 */
async function drawnOverWindowBelow(pattern: Rect & { id: string }, area: Rect, picture: string, what: string): Promise<void> {
  await until(async () => {
    const { differing, total } = await pixelsDifferingFromBelow(pattern, area, picture);
    if (differing < total * 0.5) throw new Error(`only ${differing} of ${total} pixels of ${what} differ from the window below: it is not drawn over it (see ${picture}*.png)`);
  }, 15_000);
}

describe("the overlay leaves no stale paint", () => {
  it.each([
    { scale: 1, light: false },
    { scale: 2, light: true },
  ])("where the card and the panel were, the window below shows through (scale $scale, light $light)", async ({ scale, light }) => {
    const program = await launchProgram({ env: scale === 1 ? {} : { GDK_SCALE: String(scale) } });
    // Ended also when a step fails, or the next case's launch would meet this program still running.
    try {
      await startClass(program, { light });
      await until(async () => {
        if ((await overlayWindow(program)).width !== 1920) throw new Error("the overlay does not cover the monitor yet");
      });
      // Under the card and most of the panel, at the right of the screen.
      const pattern = await openPatternWindow({ x: 1000, y: 0, width: 900, height: 1000 });
      await waitForStillWindow(pattern.id);

      // The card, shown over the pattern, then dragged far to the left with a real pointer. As a hand
      // would, the pointer rests on the card until the overlay takes it (it checks the pointer at its
      // own pace, which a busy machine delays), and a drag that did not take is tried again from
      // wherever the card now is.
      await waitForRest(program, "overlay", ".tv-presenter .tv-widget");
      await drawnOverWindowBelow(pattern, await screenRectOf(program, ".tv-presenter .tv-widget", 0), `overlay-stale-card-shown-${scale}x`, "the card");
      const cardArea = await screenRectOf(program, ".tv-presenter .tv-widget", 48);
      const start = await screenPointOf(program, ".tv-presenter .tv-widget");
      const to = { x: start.x - 800, y: start.y + 300 };
      const overlay = await overlayWindow(program);
      await until(async () => {
        const from = await screenPointOf(program, ".tv-presenter .tv-widget");
        await moveMouse(from.x - 2, from.y);
        await waitForPointerRouting(overlay.id, true);
        await drag(from, to, 16);
        const now = await screenPointOf(program, ".tv-presenter .tv-widget");
        if (Math.abs(now.x - to.x) > 3 || Math.abs(now.y - to.y) > 3) throw new Error(`the card is at ${now.x},${now.y}`);
      }, 30_000);
      await showsWindowBelow(pattern, cardArea, `overlay-stale-card-moved-${scale}x`, "where the card was");

      // The panel, opened and closed again: it slides in and out over the pattern. It is measured,
      // and seen drawn, once it has come to rest.
      await program.evaluate("overlay", "document.querySelector('.tv-widget').click()");
      await program.waitFor("overlay", "document.querySelector('.tv-panel:not(.is-closed)') !== null");
      await waitForRest(program, "overlay", ".tv-presenter .tv-panel");
      await drawnOverWindowBelow(pattern, await screenRectOf(program, ".tv-presenter .tv-panel", 0), `overlay-stale-panel-open-${scale}x`, "the panel");
      const panelArea = await screenRectOf(program, ".tv-presenter .tv-panel", 56);
      await program.evaluate("overlay", "document.querySelector('.tv-panel .tv-close').click()");
      await program.waitFor("overlay", "document.querySelector('.tv-panel.is-closed') !== null");
      await showsWindowBelow(pattern, panelArea, `overlay-stale-panel-closed-${scale}x`, "where the panel was");
    } finally {
      await program.exit();
    }
  });
});
