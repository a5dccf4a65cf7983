// Drives a class in the real program for the overlay's tests and benchmark: starts it from the
// control window, finds the overlay window on the display, and turns the overlay page's element
// positions into screen points for real pointer events.

import { spawn, type ChildProcess } from "node:child_process";
import WebSocket from "ws";
import { activeSession, type SessionRow } from "../support/backend";
import { click, moveMouse, waitForPointerRouting, waitForStillWindow, windowsOf, type ScreenRect, type WindowInfo } from "../support/display";
import type { RunningProgram } from "../support/nativeApp";
import { until } from "../support/retry";
import { restingElementSource } from "../support/settle";

// The backend client opens a realtime socket even for table reads, and Node 20 has no WebSocket of its own.
(globalThis as { WebSocket?: unknown }).WebSocket ??= WebSocket;

export const overlayTitleSuffix = " Zuduvuv";

/** Starts a class from the start screen, in the light theme when asked, and waits for the overlay's card. */
export async function startClass(program: RunningProgram, options: { light?: boolean } = {}): Promise<SessionRow> {
  await program.waitFor("control", "document.querySelector('button.tv-pstart-btn:enabled') !== null", 30_000);
  if (options.light) {
    await program.evaluate("control", "document.querySelector('.tv-pstart .tv-switch:not(.is-on)')?.click()");
    await program.waitFor("control", "document.querySelector('.tv-pstart .tv-switch.is-on') !== null");
  }
  // A start refused by the backend is shown on the start screen; one more click is what a teacher
  // would do, so the class is tried twice before the test gives up.
  for (let attempt = 1; ; attempt++) {
    await program.evaluate("control", "document.querySelector('button.tv-pstart-btn').click()");
    const outcome = await program.waitFor<string>(
      "control",
      "document.querySelector('.tv-pstart-error')?.textContent || (document.querySelector('.tv-ip-end') !== null && 'started')",
      30_000,
    );
    if (outcome === "started") break;
    if (attempt === 2) throw new Error(`the class did not start: ${outcome}\n${program.stderr().slice(-2000)}`);
    await program.waitFor("control", "document.querySelector('button.tv-pstart-btn:enabled') !== null", 30_000);
  }
  try {
    await program.waitFor("overlay", "document.querySelector('.tv-presenter .tv-widget') !== null", 30_000);
  } catch (err) {
    const control = await program.evaluate("control", "document.body.innerText.slice(0, 400)").catch(String);
    const overlay = await program.evaluate("overlay", "document.getElementById('root').innerHTML.slice(0, 400)").catch(String);
    throw new Error(`${(err as Error).message}\ncontrol: ${control}\noverlay: ${overlay}\n${program.stderr().slice(-2000)}`);
  }
  return until(async () => {
    const session = await activeSession();
    if (!session) throw new Error("no active class yet");
    return session;
  });
}

/** The overlay window as the window manager shows it, once it is mapped and still. */
export async function overlayWindow(program: RunningProgram): Promise<WindowInfo> {
  let before = "";
  return until(async () => {
    const found = (await windowsOf(program.pid)).find((w) => w.title.endsWith(overlayTitleSuffix));
    if (!found) throw new Error("the overlay window is not visible");
    const now = `${found.x},${found.y} ${found.width}x${found.height}`;
    const still = now === before;
    before = now;
    if (!still) throw new Error(`the overlay window is still being placed (at ${now})`);
    return found;
  });
}

export interface ScreenPoint {
  x: number;
  y: number;
}

/**
 * The centre of the first element matching `selector` in the overlay page, in screen pixels, once
 * the element is at rest (not sliding in with its panel, not scrolling) and a click there would
 * land on it. Fails after `timeoutMs` with why not.
 */
export async function screenPointOf(program: RunningProgram, selector: string, timeoutMs = 15_000): Promise<ScreenPoint> {
  const win = await overlayWindow(program);
  const page = await until(
    () =>
      program.evaluate<{ x: number; y: number; dpr: number }>(
        "overlay",
        `(async () => {
          const selector = ${JSON.stringify(selector)};
          const el = await ${restingElementSource}(selector);
          // This engine answers rectangles inside a zoomed element before its zoom, while hit
          // testing works on the page's own coordinates.
          const layer = el.closest(".tv-presenter");
          const zoom = (layer && Number(getComputedStyle(layer).zoom)) || 1;
          const r = el.getBoundingClientRect();
          const x = (r.left + r.width / 2) * zoom;
          const y = (r.top + r.height / 2) * zoom;
          const hit = document.elementFromPoint(x, y);
          if (!hit || !(el === hit || el.contains(hit))) {
            throw new Error(selector + " is covered or off the page at " + x + "," + y + (hit ? " (" + hit.tagName.toLowerCase() + "." + hit.className + " is there)" : ""));
          }
          return { x, y, dpr: window.devicePixelRatio };
        })()`,
      ),
    timeoutMs,
  );
  return { x: Math.round(win.x + page.x * page.dpr), y: Math.round(win.y + page.y * page.dpr) };
}

/** Where the first element matching `selector` in the overlay page lies on the screen, once it is at rest. */
export async function screenRectOf(program: RunningProgram, selector: string, timeoutMs = 15_000): Promise<ScreenRect> {
  const win = await overlayWindow(program);
  const page = await until(
    () =>
      program.evaluate<ScreenRect & { dpr: number }>(
        "overlay",
        `(async () => {
          const el = await ${restingElementSource}(${JSON.stringify(selector)});
          const layer = el.closest(".tv-presenter");
          const zoom = (layer && Number(getComputedStyle(layer).zoom)) || 1;
          const r = el.getBoundingClientRect();
          return { x: r.left * zoom, y: r.top * zoom, width: r.width * zoom, height: r.height * zoom, dpr: window.devicePixelRatio };
        })()`,
      ),
    timeoutMs,
  );
  const { dpr } = page;
  return { x: win.x + page.x * dpr, y: win.y + page.y * dpr, width: page.width * dpr, height: page.height * dpr };
}

/**
 * Clicks the overlay's content at a screen point as a hand does: rests the pointer beside the point
 * until the overlay window takes it (its pointer check lifts click-through over its own elements),
 * then clicks on the point itself (moving onto the very point the pointer rests on would report
 * no move to the page).
 */
export async function pointAndClick(program: RunningProgram, point: ScreenPoint): Promise<void> {
  const overlay = await overlayWindow(program);
  await moveMouse(point.x - 3, point.y - 3);
  await waitForPointerRouting(overlay.id, true);
  await click(point.x, point.y);
}

/**
 * Clicks through the overlay at a screen point: rests the pointer beside it until the overlay lets
 * the pointer through to the window `belowId`, then clicks on the point.
 */
export async function clickThroughOverlay(point: ScreenPoint, belowId: number): Promise<void> {
  await moveMouse(point.x - 3, point.y - 3);
  await waitForPointerRouting(belowId, true);
  await click(point.x, point.y);
}

/** Sets a controlled input's value the way typing would, so React sees the change. */
export function typeIntoScript(selector: string, value: string): string {
  return `(() => {
    const el = document.querySelector(${JSON.stringify(selector)});
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    setter.call(el, ${JSON.stringify(value)});
    el.dispatchEvent(new Event("input", { bubbles: true }));
    return true;
  })()`;
}

/** Launches a poll from the control window's composer. */
export async function launchPoll(program: RunningProgram, question: string, answers: string[]): Promise<void> {
  await program.waitFor("control", "document.querySelector('.tv-pc input') !== null", 20_000);
  await program.evaluate("control", typeIntoScript(".tv-pc-field input", question));
  for (const [i, answer] of answers.entries()) {
    await program.evaluate("control", typeIntoScript(`.tv-pc-options input:nth-child(${i + 1})`, answer));
  }
  await program.waitFor("control", "document.querySelector('.tv-pc-launch:enabled') !== null");
  await program.evaluate("control", "document.querySelector('.tv-pc-launch').click()");
}

export interface TestWindow {
  child: ChildProcess;
  /** The X resource name it was started with; `xdotool search --classname` finds it. */
  name: string;
  exited: Promise<number | null>;
  close(): Promise<void>;
}

/**
 * A window of another program below the overlay: an X message box whose one big button ends it
 * with status 0, so a click that reaches it is seen from its exit.
 */
let testWindows = 0;

export function openTestWindow(x: number, y: number, label = "SLIDE BELOW THE OVERLAY"): TestWindow {
  testWindows += 1;
  const name = `tvslide${process.pid}x${testWindows}`;
  const child = spawn(
    "xmessage",
    [
      "-name",
      name,
      "-geometry",
      `+${x}+${y}`,
      "-buttons",
      `${label}:0`,
      "-xrm",
      "*Command.width: 520",
      "-xrm",
      "*Command.height: 220",
      "-xrm",
      "*Command.background: #f59e0b",
      "-xrm",
      "*background: #fde68a",
      "Test pattern",
    ],
    { stdio: "ignore" },
  );
  const exited = new Promise<number | null>((resolve) => child.once("exit", (code) => resolve(code)));
  return {
    child,
    name,
    exited,
    async close() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        await exited;
      }
    },
  };
}

/** The X window id of a test window, once it is mapped and the window manager has placed it. */
export async function testWindowId(win: TestWindow): Promise<number> {
  const { execFileSync } = await import("node:child_process");
  const id = await until(async () => {
    const out = execFileSync("xdotool", ["search", "--onlyvisible", "--classname", win.name], { encoding: "utf8", timeout: 5_000 });
    const found = out.split("\n").filter(Boolean)[0];
    if (!found) throw new Error("the test window is not mapped yet");
    return Number(found);
  });
  await waitForStillWindow(String(id));
  return id;
}

/** The X window ids from bottom to top, as the window manager stacks them. */
export async function stackingOrder(): Promise<number[]> {
  const { execFileSync } = await import("node:child_process");
  const out = execFileSync("xprop", ["-root", "_NET_CLIENT_LIST_STACKING"], { encoding: "utf8" });
  return (out.match(/0x[0-9a-f]+/gi) ?? []).map((hex) => parseInt(hex, 16));
}
