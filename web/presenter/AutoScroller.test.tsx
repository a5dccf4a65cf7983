import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AutoScroller, autoScrollSpeedStorageKey, autoScrollStorageKey, pauseAutoScroll } from "./AutoScroller";
import { TestLayer, type TestQuestion } from "./controlsTestLayer";

// The display's frames, driven by hand: each frame() runs the callbacks queued by the last one.
let now = 0;
let queued = new Map<number, FrameRequestCallback>();
let nextId = 1;

// The clock of timers moves with the frames.
function frame(ms = 1000 / 60) {
  now += ms;
  vi.advanceTimersByTime(ms);
  const callbacks = [...queued.values()];
  queued = new Map();
  act(() => {
    for (const callback of callbacks) callback(now);
  });
}

function frames(totalMs: number, stepMs = 1000 / 60) {
  for (let t = 0; t < totalMs; t += stepMs) frame(stepMs);
}

beforeEach(() => {
  localStorage.clear();
  now = 1000;
  queued = new Map();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  vi.spyOn(performance, "now").mockImplementation(() => now);
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => {
    queued.set(nextId, callback);
    return nextId++;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => queued.delete(id));
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const openQuestions = (n: number): TestQuestion[] =>
  Array.from({ length: n }, (_, i) => ({ id: `q${i}`, status: "open", createdAt: i }));

/** Gives the Live list a view of 400 px over content `overflow` px taller, as a browser would scroll it. */
function sizeList(list: HTMLElement, overflow: number) {
  let top = 0;
  const smoothTo = vi.fn((options: ScrollToOptions) => {
    top = options.top ?? top;
  });
  Object.defineProperties(list, {
    clientHeight: { configurable: true, get: () => 400 },
    scrollHeight: { configurable: true, get: () => 400 + overflow },
    // Browsers keep whole pixels here (at this zoom): the loop must carry the fraction itself.
    scrollTop: { configurable: true, get: () => top, set: (v: number) => (top = Math.max(0, Math.min(overflow, Math.round(v)))) },
    scrollTo: { configurable: true, value: smoothTo },
  });
  return { top: () => top, setTop: (v: number) => (top = v), smoothTo };
}

function setup(count: number, overflow = 260, open = true) {
  render(<TestLayer questions={openQuestions(count)} addons={(host) => <AutoScroller host={host} />} />);
  const layer = screen.getByTestId("layer");
  if (open) fireEvent.click(layer.querySelector(".tv-widget")!);
  const list = screen.getByTestId("live-list");
  return { layer, list, ...sizeList(list, overflow) };
}

describe("auto-scroll", () => {
  it("leaves five questions alone however long they are", () => {
    const { layer, top } = setup(5, 2000);
    frames(3000);
    expect(top()).toBe(0);
    expect(layer).not.toHaveClass("tv-autoscrolling");
  });

  it.each([4, 5])("with six questions scrolls only when the list overflows by more than 4 px (overflow %i)", (overflow) => {
    const { layer, top } = setup(6, overflow);
    frame();
    frame();
    expect(top() > 0).toBe(overflow > 4);
    expect(layer.classList.contains("tv-autoscrolling")).toBe(overflow > 4);
  });

  it("runs down at 26 px/s, rests 2.5 s at the end, glides to the top, rests and starts again", () => {
    const { top, smoothTo } = setup(8, 260);
    frames(5000);
    expect(top()).toBeGreaterThanOrEqual(128);
    expect(top()).toBeLessThanOrEqual(131);
    frames(5100); // about 10 s in all: at the bottom, give or take the last pixel
    expect(top()).toBeGreaterThanOrEqual(259);
    frames(2300); // the rest began at 259 px, at about 9.96 s
    expect(smoothTo).not.toHaveBeenCalled();
    frames(200);
    expect(smoothTo).toHaveBeenCalledWith({ top: 0, behavior: "smooth" });
    frames(2000);
    expect(top()).toBe(0);
    frames(1500);
    expect(top()).toBeGreaterThan(0);
  });

  it("renders a frame only when the list moves by a whole pixel, and sleeps through the rests", () => {
    const { top } = setup(8, 260);
    frames(1000);
    let asked = 0;
    const counting = (callback: FrameRequestCallback) => {
      asked += 1;
      queued.set(nextId, callback);
      return nextId++;
    };
    vi.stubGlobal("requestAnimationFrame", counting);
    const before = top();
    frames(2000);
    // 52 px in 2 s at 26 px/s: about one frame per pixel, not the display's 120 frames.
    expect(top() - before).toBeGreaterThanOrEqual(51);
    expect(top() - before).toBeLessThanOrEqual(53);
    expect(asked).toBeLessThanOrEqual(60);
    frames(8000); // to the end, where it rests 2.5 s
    asked = 0;
    frames(2000);
    expect(asked).toBeLessThanOrEqual(2);
  });

  it("never scrolls the list of a closed panel", () => {
    const { layer, top } = setup(8, 500, false);
    frames(2000);
    expect(top()).toBe(0);
    expect(layer).not.toHaveClass("tv-autoscrolling");
  });

  it.each([
    ["a touch", (list: HTMLElement) => fireEvent.touchStart(list.firstElementChild!)],
    ["a wheel turn", (list: HTMLElement) => fireEvent.wheel(list)],
    ["a key press", (list: HTMLElement) => fireEvent.keyDown(list.firstElementChild!, { key: "ArrowDown" })],
    ["the pause event", (list: HTMLElement) => pauseAutoScroll(list.closest(".tv-presenter") as HTMLElement)],
  ])("stops for 10 s at %s on the list", (_, touch) => {
    const { layer, list, top } = setup(8, 2000);
    frames(1000);
    const reached = top();
    act(() => touch(list));
    frames(9900);
    expect(top()).toBe(reached);
    expect(layer).not.toHaveClass("tv-autoscrolling");
    expect(queued.size).toBe(0); // the pause is slept through, not watched frame by frame
    frames(300);
    expect(top()).toBeGreaterThan(reached);
  });

  it("ignores a wheel turn over the panel head", () => {
    const { layer, top } = setup(8, 2000);
    frames(500);
    fireEvent.wheel(layer.querySelector(".tv-head")!);
    const reached = top();
    frames(500);
    expect(top()).toBeGreaterThan(reached);
  });

  it("holds still while the pointer is over the list and goes on as soon as it leaves", () => {
    const { layer, list, top } = setup(8, 2000);
    frames(500);
    fireEvent.pointerOver(list.firstElementChild!);
    const reached = top();
    frames(1000);
    expect(top()).toBe(reached);
    expect(queued.size).toBe(0);
    fireEvent.pointerOut(list.firstElementChild!, { relatedTarget: layer.querySelector(".tv-head") });
    frames(100);
    expect(top()).toBeGreaterThan(reached);
  });

  it("continues from where someone else moved the list", () => {
    const { setTop, top } = setup(8, 2000);
    frames(500);
    setTop(900);
    frames(1000);
    expect(top()).toBeGreaterThan(900);
    expect(top()).toBeLessThan(930);
  });

  it("moves at most one second's worth after a stall", () => {
    const { top } = setup(8, 2000);
    frame();
    const before = top();
    frame(60_000);
    expect(top() - before).toBeLessThanOrEqual(26);
  });

  it("switches off and on, storing the choice, and keeps no frame running while off", () => {
    const { layer, top } = setup(8, 2000);
    const toggle = screen.getByRole("button", { name: /^Auto-scroll is on/ });
    expect(toggle).toHaveAttribute("aria-pressed", "true");
    frames(500);
    fireEvent.click(toggle);
    expect(localStorage.getItem(autoScrollStorageKey)).toBe("off");
    expect(toggle).toHaveAccessibleName("Auto-scroll is off. Click to scroll the list by itself when there are more than 5 questions.");
    expect(queued.size).toBe(0);
    expect(layer).not.toHaveClass("tv-autoscrolling");
    const reached = top();
    frames(1000);
    expect(top()).toBe(reached);
    fireEvent.click(toggle);
    expect(localStorage.getItem(autoScrollStorageKey)).toBe("on");
  });

  it("applies a new speed at once and stores it", () => {
    const { top } = setup(8, 5000);
    frames(1000);
    const start = top();
    fireEvent.click(screen.getByRole("menuitemradio", { name: "Very fast" }));
    expect(localStorage.getItem(autoScrollSpeedStorageKey)).toBe("very-fast");
    expect(screen.getByRole("menuitemradio", { name: "Very fast" })).toHaveAttribute("aria-checked", "true");
    frames(1000);
    expect(top() - start).toBeGreaterThanOrEqual(63);
    expect(top() - start).toBeLessThanOrEqual(65);
  });

  describe("asks for no frames while nothing can scroll", () => {
    const settle = () => act(async () => undefined); // lets the element watcher report

    it.each([
      ["five questions", () => setup(5, 2000)],
      ["a list that fits its view", () => setup(8, 4)],
      ["a closed panel", () => setup(8, 500, false)],
    ])("%s", (_, make) => {
      const { layer } = make();
      frames(200);
      expect(queued.size).toBe(0);
      expect(layer).not.toHaveClass("tv-autoscrolling");
    });

    it("wakes when a sixth question arrives", async () => {
      const addons = (host: Parameters<typeof AutoScroller>[0]["host"]) => <AutoScroller host={host} />;
      const { rerender } = render(<TestLayer questions={openQuestions(5)} addons={addons} />);
      fireEvent.click(screen.getByTestId("layer").querySelector(".tv-widget")!);
      const { top } = sizeList(screen.getByTestId("live-list"), 600);
      frames(200);
      expect(queued.size).toBe(0);
      rerender(<TestLayer questions={openQuestions(6)} addons={addons} />);
      await settle();
      frames(1000);
      expect(top()).toBeGreaterThanOrEqual(25);
    });

    it("wakes when the panel opens", async () => {
      const { layer, top } = setup(8, 500, false);
      frames(200);
      fireEvent.click(layer.querySelector(".tv-widget")!);
      await settle();
      frames(1000);
      expect(top()).toBeGreaterThanOrEqual(25);
      expect(layer).toHaveClass("tv-autoscrolling");
    });

    it("wakes when the list is resized into overflowing", () => {
      const resized: ResizeObserverCallback[] = [];
      vi.stubGlobal(
        "ResizeObserver",
        class {
          constructor(callback: ResizeObserverCallback) {
            resized.push(callback);
          }
          observe() {}
          unobserve() {}
          disconnect() {}
        },
      );
      const { list } = setup(8, 0);
      frames(200);
      expect(queued.size).toBe(0);
      const { top } = sizeList(list, 300);
      act(() => resized.forEach((callback) => callback([], {} as ResizeObserver)));
      frames(1000);
      expect(top()).toBeGreaterThanOrEqual(25);
    });

    it("after a long sleep moves by one frame's worth, not a second's", async () => {
      const { layer, top } = setup(8, 2000, false);
      frames(200);
      now += 30_000;
      fireEvent.click(layer.querySelector(".tv-widget")!);
      await settle();
      frame();
      frame();
      expect(top()).toBeLessThanOrEqual(2);
    });
  });

  it.each([
    ["an unknown switch text means on", autoScrollStorageKey, "OFF", true],
    ["exactly off means off", autoScrollStorageKey, "off", false],
  ])("%s", (_, key, stored, on) => {
    localStorage.setItem(key, stored);
    setup(8);
    expect(screen.getByRole("button", { name: /^Auto-scroll/ })).toHaveAttribute("aria-pressed", String(on));
  });

  it("reads an unknown stored speed as Normal", () => {
    localStorage.setItem(autoScrollSpeedStorageKey, "ludicrous");
    setup(8);
    expect(screen.getByRole("menuitemradio", { checked: true })).toHaveTextContent("Normal");
  });
});
