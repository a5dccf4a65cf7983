// The virtual display as a user would touch it: real pointer events through xdotool, what the
// window manager knows about windows, and pictures of the whole screen.

import { execFile } from "node:child_process";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);

async function tool(command: string, args: string[]): Promise<string> {
  if (!process.env.DISPLAY) throw new Error("DISPLAY is not set; run the test through scripts/test-e2e.sh (it starts a virtual display).");
  try {
    const { stdout } = await run(command, args, { timeout: 15_000, maxBuffer: 16 << 20 });
    return stdout;
  } catch (e) {
    const failure = e as { stderr?: string; message: string };
    throw new Error(`${command} ${args.join(" ")} failed: ${failure.stderr?.trim() || failure.message}`);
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
  } catch {
    return []; // xdotool search fails when nothing matches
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

/** Saves a PNG of the whole display to `path` and returns the path. */
export async function screenshot(path: string): Promise<string> {
  mkdirSync(dirname(path), { recursive: true });
  await tool("import", ["-window", "root", path]);
  return path;
}

/** Where tests put their screenshots: $TV_E2E_ARTIFACTS, else build/e2e-<name>/screens. */
export function artifactPath(file: string): string {
  const dir = process.env.TV_E2E_ARTIFACTS || join(process.cwd(), "build", `e2e-${process.env.TV_E2E_NAME ?? "ci"}`, "screens");
  return join(dir, file);
}
