// The virtual display as a user would touch it: real pointer events through xdotool, what the
// window manager knows about windows, and pictures of the whole screen.

import { execFile, execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { promisify } from "node:util";
import { until } from "./retry";

const run = promisify(execFile);

async function tool(command: string, args: string[]): Promise<string> {
  if (!process.env.DISPLAY) throw new Error("DISPLAY is not set; run the test through scripts/test-e2e.sh (it starts a virtual display).");
  try {
    const { stdout } = await run(command, args, { timeout: 15_000, maxBuffer: 16 << 20 });
    return stdout;
  } catch (e) {
    const failure = e as { stderr?: string; message: string; code?: unknown };
    // The exit code goes along: a search that found nothing exits 1, a tool that timed out has none.
    const exitCode = typeof failure.code === "number" ? failure.code : null;
    throw Object.assign(new Error(`${command} ${args.join(" ")} failed: ${failure.stderr?.trim() || failure.message}`), { exitCode });
  }
}

export const xdotool = (...args: string[]) => tool("xdotool", args);

export async function moveMouse(x: number, y: number): Promise<void> {
  await xdotool("mousemove", "--sync", String(Math.round(x)), String(Math.round(y)));
}

/** A press and release of `button` (1 left, 3 right) at the screen point. */
export async function click(x: number, y: number, button = 1): Promise<void> {
  await moveMouse(x, y);
  await xdotool("click", String(button));
}

/** Press at `from`, move in `steps` pointer motions, release at `to`: a drag the page sees as one. */
export async function drag(from: { x: number; y: number }, to: { x: number; y: number }, steps = 12): Promise<void> {
  await moveMouse(from.x, from.y);
  await xdotool("mousedown", "1");
  try {
    for (let i = 1; i <= steps; i += 1) {
      await moveMouse(from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps);
    }
  } finally {
    await xdotool("mouseup", "1");
  }
}

/** Key presses in X11 names, e.g. "ctrl+alt+a" or "Escape". */
export async function key(...keys: string[]): Promise<void> {
  await xdotool("key", "--clearmodifiers", ...keys);
}

export async function typeText(text: string): Promise<void> {
  await xdotool("type", "--delay", "20", text);
}

export interface WindowInfo {
  id: string;
  pid: number | null;
  title: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The program's visible top-level windows, as the window manager lists them. */
export async function windowsOf(pid: number): Promise<WindowInfo[]> {
  let ids: string[];
  try {
    ids = (await tool("xdotool", ["search", "--onlyvisible", "--pid", String(pid)])).split("\n").filter(Boolean);
  } catch (e) {
    if ((e as { exitCode?: number | null }).exitCode === 1) return []; // xdotool search exits 1 when nothing matches
    throw e;
  }
  const found: WindowInfo[] = [];
  for (const id of ids) {
    try {
      const geometry = await tool("xdotool", ["getwindowgeometry", "--shell", id]);
      const value = (name: string) => Number(geometry.match(new RegExp(`^${name}=(.*)$`, "m"))?.[1] ?? NaN);
      const title = (await tool("xdotool", ["getwindowname", id])).trim();
      found.push({ id, pid, title, x: value("X"), y: value("Y"), width: value("WIDTH"), height: value("HEIGHT") });
    } catch {
      // The window went away while we looked.
    }
  }
  return found;
}

/** The window manager's state names of a window, e.g. _NET_WM_STATE_ABOVE, _NET_WM_STATE_HIDDEN. */
export async function windowStates(id: string): Promise<string[]> {
  const out = await tool("xprop", ["-id", id, "_NET_WM_STATE"]);
  return out.match(/_NET_WM_STATE_[A-Z_]+/g) ?? [];
}

/** Any X property of a window, as xprop prints it. */
export async function windowProperty(id: string, name: string): Promise<string> {
  return (await tool("xprop", ["-id", id, name])).trim();
}

/** The window manager's list of managed windows (wmctrl -lpG). */
export async function managedWindows(): Promise<string> {
  return tool("wmctrl", ["-lpG"]);
}

/** Where a window is and how big, as the window manager placed it. */
async function geometryOf(id: string): Promise<string> {
  const info = await tool("xwininfo", ["-id", id]);
  if (!/Map State: IsViewable/.test(info)) throw new Error(`window ${id} is not mapped`);
  return (await tool("xdotool", ["getwindowgeometry", "--shell", id])).replace(/^(WINDOW|SCREEN)=.*\n/gm, "").trim();
}

/**
 * Waits until the window is mapped and still: its geometry read twice in a row is the same (the
 * window manager has done placing, resizing or un-minimizing it).
 */
export async function waitForStillWindow(id: string, timeoutMs = 15_000): Promise<void> {
  let before = "";
  await until(async () => {
    const now = await geometryOf(id);
    const still = now === before;
    before = now;
    if (!still) throw new Error(`window ${id} is still moving or resizing: ${now.replace(/\n/g, " ")}`);
  }, timeoutMs);
}

/** The top-level window (the window manager's frame) under the pointer; 0 over bare screen. */
async function windowUnderPointer(): Promise<number> {
  const out = await xdotool("getmouselocation", "--shell");
  return Number(/^WINDOW=(\d+)$/m.exec(out)?.[1] ?? 0);
}

/** The child of the root window that holds `id`: its window manager frame, or itself when unframed. */
export async function topLevelOf(id: string | number): Promise<number> {
  let current = Number(id);
  for (let depth = 0; depth < 10; depth += 1) {
    const info = await tool("xwininfo", ["-children", "-id", String(current)]);
    const root = Number(/Root window id: (0x[0-9a-f]+)/i.exec(info)?.[1]);
    const parent = Number(/Parent window id: (0x[0-9a-f]+)/i.exec(info)?.[1]);
    if (!parent || parent === root) return current;
    current = parent;
  }
  throw new Error(`window ${id} is nested deeper than a frame`);
}

/**
 * Waits until the X server routes the pointer, where it rests now, to the window `id` (`takes`
 * true) or past it (`takes` false). Input shapes count, so this sees a click-through overlay let
 * the pointer through, or take it once its pointer check has seen the pointer over its content.
 */
export async function waitForPointerRouting(id: string | number, takes: boolean, timeoutMs = 15_000): Promise<void> {
  const frame = await topLevelOf(id);
  await until(async () => {
    const under = await windowUnderPointer();
    if ((under === frame) !== takes) {
      const where = (await xdotool("getmouselocation")).trim();
      throw new Error(`window ${id} ${takes ? "does not take" : "still takes"} the pointer (${where})`);
    }
  }, timeoutMs);
}

async function grab(path: string): Promise<Buffer> {
  // Stripped of its time stamps, the same screen gives the same bytes.
  await tool("import", ["-silent", "-window", "root", "-strip", path]);
  return readFileSync(path);
}

/** What the whole display shows now, to tell later whether the screen has changed since. */
export async function screenState(): Promise<Buffer> {
  const path = join(tmpdir(), `tv-e2e-screen-${process.pid}.png`);
  try {
    return await grab(path);
  } finally {
    rmSync(path, { force: true });
  }
}

export interface ScreenRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface ScreenshotOptions {
  /** A screen state (from `screenState`) the picture must differ from: what was there before the step shown. */
  changedFrom?: Buffer;
  /** Where on the screen the change must show (the whole screen when not given). */
  changedIn?: ScreenRect;
}

/** The raw pixels of a part of a PNG screen grab. */
function pixelsIn(png: Buffer, rect: ScreenRect): Buffer {
  const crop = `${Math.round(rect.width)}x${Math.round(rect.height)}+${Math.round(rect.x)}+${Math.round(rect.y)}`;
  return execFileSync("convert", ["png:-", "-crop", crop, "+repage", "rgb:-"], { input: png, maxBuffer: 64 << 20, timeout: 15_000 });
}

/**
 * Saves a PNG of the whole display to `path` and returns the path. It waits until the screen (or
 * the part `changedIn`) differs from `changedFrom` (the software renderer may show a page's change
 * seconds after the page made it; up to 20 s) and then until two grabs in a row are the same (up
 * to 6 s), so the picture shows what the screen settled on. A screen that keeps moving (an endless
 * animation, a clock) or never shows the change is taken as it is then, with a warning: pictures
 * are for people, the assertions are made on the page.
 */
export async function screenshot(path: string, options: ScreenshotOptions = {}): Promise<string> {
  mkdirSync(dirname(path), { recursive: true });
  const { changedFrom, changedIn } = options;
  const before = changedFrom && (changedIn ? pixelsIn(changedFrom, changedIn) : changedFrom);
  const differs = (png: Buffer) => !before || !(changedIn ? pixelsIn(png, changedIn) : png).equals(before);
  let previous = await grab(path);
  const changeDeadline = Date.now() + 20_000;
  while (!differs(previous)) {
    if (Date.now() > changeDeadline) {
      console.warn(`screenshot ${path}: the screen did not show the change within 20 s; taken as it is`);
      return path;
    }
    previous = await grab(path);
  }
  const stillDeadline = Date.now() + 6_000;
  for (;;) {
    const now = await grab(path);
    if (now.equals(previous)) break;
    if (Date.now() > stillDeadline) {
      console.warn(`screenshot ${path}: the screen did not keep still within 6 s; taken as it is`);
      break;
    }
    previous = now;
  }
  return path;
}

/** Where tests put their screenshots: $TV_E2E_ARTIFACTS, else build/e2e-<name>/screens. */
export function artifactPath(file: string): string {
  const dir = process.env.TV_E2E_ARTIFACTS || join(process.cwd(), "build", `e2e-${process.env.TV_E2E_NAME ?? "ci"}`, "screens");
  return join(dir, file);
}
