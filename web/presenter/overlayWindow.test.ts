import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PhysicalPosition, PhysicalSize, type Monitor } from "../lib/shell";
import { createOverlayWindow, settleChecks, type OverlayWindowOptions, type OverlayWindowPort } from "./overlayWindow";

function monitor(x: number, y: number, width: number, height: number): Monitor {
  const position = new PhysicalPosition(x, y);
  const size = new PhysicalSize(width, height);
  return { name: "m", scaleFactor: 1, position, size, workArea: { position, size } };
}

/** A window that records every operation and answers the pointer queries from plain fields. */
function fakePort() {
  const calls: string[] = [];
  const state = {
    current: monitor(1920, 0, 2560, 1440) as Monitor | null,
    primary: monitor(0, 0, 1920, 1080) as Monitor | null,
    pointer: { x: 0, y: 0 },
    corner: { x: 0, y: 0 },
    scale: 1,
    fail: new Set<string>(),
    /** Pointer queries wait for this when set, so a check can be held in flight. */
    gate: null as Promise<void> | null,
    inFlight: 0,
    maxInFlight: 0,
  };
  const op = (name: string, detail = "") => async () => {
    calls.push(detail ? `${name} ${detail}` : name);
    if (state.fail.has(name)) throw new Error(`${name} failed`);
  };
  const port: OverlayWindowPort = {
    currentMonitor: async () => state.current,
    primaryMonitor: async () => state.primary,
    cursorPosition: async () => {
      state.inFlight += 1;
      state.maxInFlight = Math.max(state.maxInFlight, state.inFlight);
      calls.push("cursor");
      try {
        if (state.fail.has("cursor")) throw new Error("no pointer");
        if (state.gate) await state.gate;
        return state.pointer;
      } finally {
        state.inFlight -= 1;
      }
    },
    outerPosition: async () => {
      calls.push("corner");
      return state.corner;
    },
    scaleFactor: async () => {
      calls.push("scale");
      return state.scale;
    },
    setPosition: (p) => op("setPosition", `${p.x},${p.y}`)(),
    setSize: (s) => op("setSize", `${s.width}x${s.height}`)(),
    setIgnoreCursorEvents: (v) => op("ignore", String(v))(),
    show: () => op("show")(),
    hide: () => op("hide")(),
    setAlwaysOnTop: (v) => op("onTop", String(v))(),
    setVisibleOnAllWorkspaces: (v) => op("allWorkspaces", String(v))(),
  };
  return { port, calls, state };
}

function setup(macOS = false, watch: Pick<OverlayWindowOptions, "watchPage" | "pageMoving"> = {}) {
  const fake = fakePort();
  const log = vi.fn();
  let hit: Element | null = null;
  const hits: Array<[number, number]> = [];
  const overlay = createOverlayWindow({
    port: fake.port,
    macOS,
    hitTest: (x, y) => {
      hits.push([x, y]);
      return hit;
    },
    root: () => document.documentElement,
    log,
    ...watch,
  });
  return { ...fake, log, overlay, hits, setHit: (el: Element | null) => (hit = el) };
}

const queries = new Set(["cursor", "corner", "scale"]);
const ops = (calls: string[]) => calls.filter((c) => !queries.has(c));

beforeEach(() => {
  vi.useFakeTimers();
  document.body.innerHTML = '<div id="root"><div class="tv-presenter"><button class="tv-widget"></button></div></div>';
  delete document.documentElement.dataset.tvDragging;
});
afterEach(() => {
  vi.useRealTimers();
});

describe("placement", () => {
  it("covers the current monitor in physical pixels, starts click-through, shows and keeps on top", async () => {
    const { overlay, calls } = setup();
    await overlay.showLayerWindow();
    expect(ops(calls)).toEqual(["setPosition 1920,0", "setSize 2560x1440", "ignore true", "show", "onTop true"]);
    expect(overlay.polling).toBe(true);
    expect(calls).toContain("cursor");
  });

  it("falls back to the primary monitor, and to the old geometry without one", async () => {
    const { overlay, calls, state } = setup();
    state.current = null;
    await overlay.showLayerWindow();
    expect(ops(calls).slice(0, 2)).toEqual(["setPosition 0,0", "setSize 1920x1080"]);

    await overlay.hideLayerWindow();
    calls.length = 0;
    state.primary = null;
    await overlay.showLayerWindow();
    expect(ops(calls)).toEqual(["ignore true", "show", "onTop true"]);
  });

  it("puts the window on every workspace only on macOS", async () => {
    const { overlay, calls } = setup(true);
    await overlay.showLayerWindow();
    expect(ops(calls).at(-1)).toBe("allWorkspaces true");
  });

  it("starts every placement click-through, whatever the cache held", async () => {
    const { overlay, calls, setHit } = setup();
    setHit(document.querySelector(".tv-widget"));
    await overlay.showLayerWindow();
    await vi.advanceTimersByTimeAsync(0);
    expect(ops(calls)).toContain("ignore false");
    await overlay.hideLayerWindow();
    setHit(null);
    calls.length = 0;
    await overlay.showLayerWindow();
    expect(ops(calls)).toContain("ignore true");
  });

  it("logs a failed step, skips the rest, and lets the next queued operations run", async () => {
    const { overlay, calls, state, log } = setup();
    state.fail.add("setPosition");
    await overlay.showLayerWindow();
    expect(ops(calls)).toEqual(["setPosition 1920,0"]);
    expect(log).toHaveBeenCalledWith("[layer]", expect.any(Error));
    expect(overlay.polling).toBe(false);

    state.fail.clear();
    await overlay.hideLayerWindow();
    await overlay.showLayerWindow();
    // The failed show never reached the window, so there was nothing to hide.
    expect(ops(calls)).toEqual(["setPosition 1920,0", "setPosition 1920,0", "setSize 2560x1440", "ignore true", "show", "onTop true"]);
  });

  it("leaves the window alone on a hide before any show, and hides it once after a show", async () => {
    const { overlay, calls } = setup();
    await overlay.hideLayerWindow();
    expect(ops(calls)).toEqual([]);
    await overlay.showLayerWindow();
    await overlay.hideLayerWindow();
    await overlay.hideLayerWindow();
    expect(ops(calls).filter((op) => op === "hide")).toEqual(["hide"]);
  });

  it("runs queued operations strictly one after another", async () => {
    const { overlay } = setup();
    const order: string[] = [];
    let release!: () => void;
    overlay.enqueueWindowOp(() => new Promise<void>((r) => (release = r)).then(() => void order.push("first")));
    const second = overlay.enqueueWindowOp(async () => void order.push("second"));
    await vi.advanceTimersByTimeAsync(10);
    expect(order).toEqual([]);
    release();
    await second;
    expect(order).toEqual(["first", "second"]);
  });
});

describe("pointer check", () => {
  it("turns page coordinates from physical ones and takes the pointer only over the layer's elements", async () => {
    const { overlay, calls, state, hits, setHit } = setup();
    state.corner = { x: 100, y: 50 };
    state.scale = 2;
    state.pointer = { x: 500, y: 250 };
    await overlay.showLayerWindow();
    expect(hits[0]).toEqual([200, 100]);

    const cases: Array<[string, Element | null, boolean]> = [
      ["a card", document.querySelector(".tv-widget"), false],
      ["the layer root", document.querySelector(".tv-presenter"), true],
      ["the mount element", document.getElementById("root"), true],
      ["the body", document.body, true],
      ["the page root", document.documentElement, true],
      ["nothing (another monitor)", null, true],
    ];
    for (const [, el, ignore] of cases) {
      setHit(el);
      calls.length = 0;
      overlay.setClickThrough(!ignore); // force a change so the wanted value shows up in the calls
      await vi.advanceTimersByTimeAsync(60);
      expect(ops(calls).at(-1)).toBe(`ignore ${ignore}`);
    }
  });

  it("keeps the pointer anywhere while a drag is under way", async () => {
    const { overlay, calls } = setup();
    await overlay.showLayerWindow();
    document.documentElement.dataset.tvDragging = "1";
    await vi.advanceTimersByTimeAsync(60);
    expect(ops(calls).at(-1)).toBe("ignore false");
    delete document.documentElement.dataset.tvDragging;
    await vi.advanceTimersByTimeAsync(60);
    expect(ops(calls).at(-1)).toBe("ignore true");
  });

  it("asks the shell to change click-through only when the wanted value changes", async () => {
    const { overlay, calls } = setup();
    await overlay.showLayerWindow();
    await vi.advanceTimersByTimeAsync(600);
    expect(calls.filter((c) => c.startsWith("ignore"))).toEqual(["ignore true"]);
    expect(calls.filter((c) => c === "cursor").length).toBeGreaterThanOrEqual(10);
  });

  it("keeps one check in flight and waits 60 ms after each before the next", async () => {
    const { overlay, state } = setup();
    let open!: () => void;
    state.gate = new Promise<void>((r) => (open = r));
    await overlay.showLayerWindow();
    await vi.advanceTimersByTimeAsync(1000);
    expect(state.maxInFlight).toBe(1);
    state.gate = null;
    open();
    await vi.advanceTimersByTimeAsync(0);
    const before = vi.getTimerCount();
    expect(before).toBe(1);
  });

  it("stops while hidden, and a hide and show around a slow check leave a single chain", async () => {
    const { overlay, calls, state } = setup();
    await overlay.showLayerWindow();
    await overlay.hideLayerWindow();
    calls.length = 0;
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls).toEqual([]);

    let open!: () => void;
    state.gate = new Promise<void>((r) => (open = r));
    await overlay.showLayerWindow(); // a check starts and hangs
    await overlay.hideLayerWindow();
    await overlay.showLayerWindow();
    state.gate = null;
    open();
    await vi.advanceTimersByTimeAsync(0);
    expect(state.maxInFlight).toBe(1);
    expect(vi.getTimerCount()).toBe(1);
    calls.length = 0;
    await vi.advanceTimersByTimeAsync(60 * 10);
    expect(calls.filter((c) => c === "cursor").length).toBe(10);
  });

  it("ignores a failing query and checks again 60 ms later", async () => {
    const { overlay, state, calls } = setup();
    state.fail.add("cursor");
    await overlay.showLayerWindow();
    calls.length = 0;
    await vi.advanceTimersByTimeAsync(120);
    expect(calls.filter((c) => c === "cursor")).toEqual(["cursor", "cursor"]);
  });

  it("asks for the window's corner and scale after each placement and about once a second, the pointer every time", async () => {
    const { overlay, state, calls, hits } = setup();
    await overlay.showLayerWindow();
    await vi.advanceTimersByTimeAsync(60 * 31);
    const count = (name: string) => calls.filter((c) => c === name).length;
    expect(count("cursor")).toBe(32);
    expect(count("corner")).toBe(2);
    expect(count("scale")).toBe(2);

    // Placed anew on another monitor: the first check maps the pointer with the new corner.
    await overlay.hideLayerWindow();
    state.corner = { x: 1920, y: 0 };
    state.pointer = { x: 2000, y: 10 };
    hits.length = 0;
    await overlay.showLayerWindow();
    expect(hits[0]).toEqual([80, 10]);
  });

  it("forgets a corner learnt by a check that was under way while the window was placed anew", async () => {
    const { overlay, state, hits } = setup();
    let open!: () => void;
    state.gate = new Promise<void>((r) => (open = r));
    await overlay.showLayerWindow(); // the first check hangs with the old corner
    await overlay.hideLayerWindow();
    state.corner = { x: 1920, y: 0 };
    state.pointer = { x: 2000, y: 10 };
    state.gate = null;
    const shown = overlay.showLayerWindow();
    open();
    await shown;
    hits.length = 0;
    await vi.advanceTimersByTimeAsync(60);
    expect(hits.at(-1)).toEqual([80, 10]);
  });

  describe("on a page that reports its changes", () => {
    function watched() {
      let changed = () => undefined as void;
      let moving = false;
      const overlay = setup(false, { watchPage: (notify) => (changed = notify), pageMoving: () => moving });
      return { ...overlay, change: () => changed(), setMoving: (on: boolean) => (moving = on) };
    }
    const settle = () => vi.advanceTimersByTimeAsync(60 * settleChecks);

    it("hit-tests a still pointer over a still page no more, and again once the pointer moves", async () => {
      const { overlay, state, hits, calls, setHit } = watched();
      await overlay.showLayerWindow();
      await settle();
      hits.length = 0;
      await vi.advanceTimersByTimeAsync(600);
      expect(hits).toEqual([]);
      expect(calls.filter((c) => c === "cursor").length).toBeGreaterThan(settleChecks);

      setHit(document.querySelector(".tv-widget"));
      state.pointer = { x: 5, y: 6 };
      calls.length = 0;
      await vi.advanceTimersByTimeAsync(60);
      expect(hits).toEqual([[5, 6]]);
      expect(ops(calls)).toEqual(["ignore false"]);
    });

    it.each([
      ["a reported change", (t: ReturnType<typeof watched>) => t.change()],
      ["a running animation", (t: ReturnType<typeof watched>) => t.setMoving(true)],
    ])("hit-tests a still pointer again after %s", async (_, disturb) => {
      const t = watched();
      await t.overlay.showLayerWindow();
      await settle();
      // Something slides under the resting pointer.
      t.setHit(document.querySelector(".tv-widget"));
      disturb(t);
      t.calls.length = 0;
      await vi.advanceTimersByTimeAsync(60);
      expect(ops(t.calls)).toEqual(["ignore false"]);
    });

    it("keeps the pointer during a drag whatever it answered before", async () => {
      const { overlay, calls } = watched();
      await overlay.showLayerWindow();
      await settle();
      document.documentElement.dataset.tvDragging = "1";
      await vi.advanceTimersByTimeAsync(60);
      expect(ops(calls).at(-1)).toBe("ignore false");
    });

    it("hit-tests afresh after each placement", async () => {
      const { overlay, hits } = watched();
      await overlay.showLayerWindow();
      await settle();
      await overlay.hideLayerWindow();
      hits.length = 0;
      await overlay.showLayerWindow();
      expect(hits).toHaveLength(1);
    });
  });

  it("does not poll when the placement failed before the end", async () => {
    const { overlay, state, calls } = setup();
    state.fail.add("show");
    await overlay.showLayerWindow();
    expect(overlay.polling).toBe(false);
    await vi.advanceTimersByTimeAsync(200);
    expect(calls).not.toContain("cursor");
  });
});
