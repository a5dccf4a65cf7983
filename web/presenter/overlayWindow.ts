// The overlay window's geometry and pointer handling: it covers the whole monitor, stays on top,
// and lets the pointer through to the slides except over the presenter layer's own elements.

import * as shell from "../lib/shell";
import type { Monitor, PhysicalPosition, PhysicalSize } from "../lib/shell";

/** The window operations the overlay needs; the page's shell in the program, a stand-in in tests. */
export interface OverlayWindowPort {
  currentMonitor(): Promise<Monitor | null>;
  primaryMonitor(): Promise<Monitor | null>;
  cursorPosition(): Promise<{ x: number; y: number }>;
  outerPosition(): Promise<{ x: number; y: number }>;
  scaleFactor(): Promise<number>;
  setPosition(position: PhysicalPosition): Promise<void>;
  setSize(size: PhysicalSize): Promise<void>;
  setIgnoreCursorEvents(ignore: boolean): Promise<void>;
  show(): Promise<void>;
  hide(): Promise<void>;
  setAlwaysOnTop(on: boolean): Promise<void>;
  setVisibleOnAllWorkspaces(on: boolean): Promise<void>;
}

export interface OverlayWindowOptions {
  port: OverlayWindowPort;
  /** Only macOS can put a window on every workspace through this step. */
  macOS: boolean;
  /** The element a click at this page point would land on. */
  hitTest: (x: number, y: number) => Element | null;
  root: () => HTMLElement;
  pollPeriodMs?: number;
  /** How many checks may reuse the window's corner and scale factor before they are asked again. */
  geometryReuse?: number;
  /**
   * Calls `changed` whenever the page changes in a way that can move what lies under a still
   * pointer. Without it, every check hit-tests the page.
   */
  watchPage?: (changed: () => void) => void;
  /** Whether something on the page moves by itself right now (a transition or an animation). */
  pageMoving?: () => boolean;
  log?: (...args: unknown[]) => void;
}

export interface OverlayWindow {
  showLayerWindow(): Promise<void>;
  hideLayerWindow(): Promise<void>;
  enqueueWindowOp(op: () => Promise<unknown>): Promise<void>;
  setClickThrough(ignore: boolean): Promise<void>;
  isInteractiveAt(x: number, y: number): boolean;
  pollPointer(): Promise<void>;
  /** For tests and diagnostics. */
  readonly polling: boolean;
}

export const pointerPollMs = 60;

/**
 * The window's corner and scale factor change only when it is placed (or, rarely, moved by the
 * window manager), while every question to the shell is a round trip through both processes: asked
 * on every check, the two of them cost more CPU than the pointer query itself. So they are asked at
 * the first check after each placement and then about once a second; the checks in between ask for
 * the pointer alone.
 */
export const geometryReuseChecks = 16;

/**
 * Hit-testing a page that lists hundreds of questions takes over half a millisecond, so a check whose
 * pointer has not moved reuses the last answer while nothing on the page moves, once the page has
 * not changed for this many checks (about a second).
 */
export const settleChecks = 17;

export function createOverlayWindow(options: OverlayWindowOptions): OverlayWindow {
  const { port, macOS, hitTest, root } = options;
  const period = options.pollPeriodMs ?? pointerPollMs;
  const reuse = options.geometryReuse ?? geometryReuseChecks;
  const log = options.log ?? ((...args: unknown[]) => console.error(...args));

  let timer: ReturnType<typeof setTimeout> | null = null;
  let polling = false;
  let checking = false;
  let clickThrough: boolean | undefined;
  let queue: Promise<void> = Promise.resolve();
  let geometry: { corner: { x: number; y: number }; scale: number } | null = null;
  let geometryAge = 0;
  // Bumped by every placement, so a check that was under way while the window moved keeps
  // nothing of what it learned about the old place.
  let placements = 0;
  let shown = false;
  let lastHit: { x: number; y: number; interactive: boolean } | null = null;
  let unsettled = settleChecks;
  const reuseHits = options.watchPage !== undefined;
  options.watchPage?.(() => {
    unsettled = settleChecks;
  });

  function enqueueWindowOp(op: () => Promise<unknown>): Promise<void> {
    queue = queue.then(op).then(
      () => undefined,
      (err: unknown) => log("[layer]", err),
    );
    return queue;
  }

  function setClickThrough(ignore: boolean): Promise<void> {
    if (clickThrough === ignore) return Promise.resolve();
    // Stored before the call: a failed call is not repeated until the wanted value changes.
    clickThrough = ignore;
    return port.setIgnoreCursorEvents(ignore);
  }

  function isInteractiveAt(x: number, y: number): boolean {
    const html = root();
    if (html.dataset.tvDragging === "1") return true;
    const el = hitTest(x, y);
    if (!el || el === html || el === html.ownerDocument.body || el.id === "root") return false;
    if (el.classList.contains("tv-presenter")) return false;
    return true;
  }

  function interactiveNow(x: number, y: number): boolean {
    if (root().dataset.tvDragging === "1") return true;
    const still = reuseHits && unsettled === 0 && !(options.pageMoving?.() ?? false);
    if (still && lastHit !== null && lastHit.x === x && lastHit.y === y) return lastHit.interactive;
    if (unsettled > 0) unsettled -= 1;
    lastHit = { x, y, interactive: isInteractiveAt(x, y) };
    return lastHit.interactive;
  }

  function schedule(): void {
    if (polling && timer === null && !checking) timer = setTimeout(pollPointer, period);
  }

  interface Sighting {
    pointer: { x: number; y: number };
    corner: { x: number; y: number };
    scale: number;
  }

  async function sight(): Promise<Sighting> {
    if (geometry !== null && geometryAge < reuse) {
      geometryAge += 1;
      return { pointer: await port.cursorPosition(), ...geometry };
    }
    geometry = null;
    const asked = placements;
    const [pointer, corner, scale] = await Promise.all([port.cursorPosition(), port.outerPosition(), port.scaleFactor()]);
    const known = { corner, scale: scale > 0 ? scale : 1 };
    if (asked === placements) {
      geometry = known;
      geometryAge = 1;
    }
    return { pointer, ...known };
  }

  async function pollPointer(): Promise<void> {
    timer = null;
    if (!polling || checking) return;
    checking = true;
    try {
      const { pointer, corner, scale } = await sight();
      await setClickThrough(!interactiveNow((pointer.x - corner.x) / scale, (pointer.y - corner.y) / scale));
    } catch {
      // The next check asks again.
    } finally {
      checking = false;
    }
    schedule();
  }

  function startPolling(): void {
    if (polling) return;
    polling = true;
    // A check left over from before a hide finishes first and then carries the new chain on,
    // so two chains never run side by side.
    if (!checking) void pollPointer();
  }

  function showLayerWindow(): Promise<void> {
    return enqueueWindowOp(async () => {
      const monitor = (await port.currentMonitor()) ?? (await port.primaryMonitor());
      if (monitor) {
        await port.setPosition(monitor.position);
        await port.setSize(monitor.size);
      }
      clickThrough = undefined;
      geometry = null;
      lastHit = null;
      placements += 1;
      await setClickThrough(true);
      await port.show();
      shown = true;
      await port.setAlwaysOnTop(true);
      if (macOS) await port.setVisibleOnAllWorkspaces(true);
      startPolling();
    });
  }

  function hideLayerWindow(): Promise<void> {
    return enqueueWindowOp(async () => {
      polling = false;
      if (timer !== null) clearTimeout(timer);
      timer = null;
      // The window starts hidden and only this page shows it: a hide before any show would only
      // race whoever else holds the window at start-up.
      if (!shown) return;
      shown = false;
      await port.hide();
    });
  }

  return {
    showLayerWindow,
    hideLayerWindow,
    enqueueWindowOp,
    setClickThrough,
    isInteractiveAt,
    pollPointer,
    get polling() {
      return polling;
    },
  };
}

/** The overlay page's own window, through the shell's page interface. */
export function pageWindowPort(): OverlayWindowPort {
  const win = () => shell.currentWindow();
  return {
    currentMonitor: () => shell.currentMonitor(),
    primaryMonitor: () => shell.primaryMonitor(),
    cursorPosition: () => shell.cursorPosition(),
    outerPosition: () => win().outerPosition(),
    scaleFactor: () => win().scaleFactor(),
    setPosition: (position) => win().setPosition(position),
    setSize: (size) => win().setSize(size),
    setIgnoreCursorEvents: (ignore) => win().setIgnoreCursorEvents(ignore),
    show: () => win().show(),
    hide: () => win().hide(),
    setAlwaysOnTop: (on) => win().setAlwaysOnTop(on),
    setVisibleOnAllWorkspaces: (on) => win().setVisibleOnAllWorkspaces(on),
  };
}

/** Elements, styles, sizes and scrolling; what moves by itself is asked through `getAnimations`. */
function watchDocument(changed: () => void): void {
  new MutationObserver(changed).observe(document.documentElement, {
    subtree: true,
    childList: true,
    attributes: true,
    characterData: true,
  });
  window.addEventListener("resize", changed);
  // Scroll events do not bubble; the Live list's scrolling is seen on the way down.
  document.addEventListener("scroll", changed, { capture: true, passive: true });
}

let pageOverlay: OverlayWindow | undefined;

/** One per page, like the window it drives. */
export function pageOverlayWindow(): OverlayWindow {
  if (!pageOverlay) {
    pageOverlay = createOverlayWindow({
      port: pageWindowPort(),
      macOS: typeof navigator !== "undefined" && navigator.userAgent.includes("Mac"),
      hitTest: (x, y) => document.elementFromPoint(x, y),
      root: () => document.documentElement,
      watchPage: watchDocument,
      pageMoving: () => document.getAnimations().length > 0,
    });
  }
  return pageOverlay;
}
