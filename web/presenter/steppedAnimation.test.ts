import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { driveSteppedAnimation, msUntilNextKeyframe } from "./steppedAnimation";

// The tip's bob: 2.4 s after a 0.6 s delay, whole-pixel keyframes.
const bobOffsets = [0.1416, 0.25, 0.3584, 0.6416, 0.75, 0.8584];
const delayMs = 600;
const durationMs = 2400;

describe("msUntilNextKeyframe", () => {
  it.each([
    ["before the delay, until it ends", 100, 500],
    ["at the start of a cycle, until the first keyframe", delayMs, 0.1416 * durationMs],
    ["between two keyframes, until the next", delayMs + 0.3 * durationMs, (0.3584 - 0.3) * durationMs],
    ["after the last keyframe, until the cycle ends", delayMs + 0.9 * durationMs, 0.1 * durationMs],
    ["in a later cycle, the same", delayMs + 3 * durationMs + 0.3 * durationMs, (0.3584 - 0.3) * durationMs],
  ])("%s", (_, localMs, expected) => {
    expect(msUntilNextKeyframe(localMs, delayMs, durationMs, bobOffsets)).toBeCloseTo(expected, 6);
  });
});

function fakeBob(name = "tv-remote-hint-bob") {
  const element = new EventTarget() as EventTarget & { getAnimations(): unknown[] };
  const times: number[] = [];
  const animation = {
    animationName: name,
    playState: "running",
    paused: false,
    get currentTime() {
      return times.length ? times[times.length - 1] : delayMs;
    },
    set currentTime(value: number) {
      times.push(value);
    },
    pause() {
      this.paused = true;
      this.playState = "paused";
    },
    effect: {
      getKeyframes: () => [0, ...bobOffsets, 1].map((computedOffset) => ({ computedOffset })),
      getComputedTiming: () => ({ delay: delayMs, duration: durationMs }),
    },
  };
  element.getAnimations = () => [animation];
  const fire = (type: string, animationName = name) => element.dispatchEvent(Object.assign(new Event(type), { animationName }));
  return { element: element as unknown as Element, animation, times, fire };
}

/** A fake bob with the driver attached to it. */
function drivenBob() {
  const bob = fakeBob();
  return { ...bob, stop: driveSteppedAnimation(bob.element, "tv-remote-hint-bob") };
}

/** The driver gives the animation no new time over a whole cycle. */
function expectClockStill(times: number[]) {
  const count = times.length;
  vi.advanceTimersByTime(durationMs);
  expect(times.length).toBe(count);
}

describe("driveSteppedAnimation", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("keeps the animation paused and moves its clock only when a keyframe begins", () => {
    const bob = drivenBob();
    bob.fire("animationstart");
    expect(bob.animation.paused).toBe(true);
    vi.advanceTimersByTime(2 * durationMs);
    // Two cycles: six keyframes and the cycle's end each, after the first placement.
    expect(bob.times.length).toBe(1 + 2 * (bobOffsets.length + 1));
    // Each new time lands just inside a keyframe (or a new cycle), never between two of them.
    for (const time of bob.times.slice(1)) {
      const progress = ((time - delayMs) % durationMs) / durationMs;
      const landed = [0, ...bobOffsets].some((offset) => progress >= offset && progress - offset < 0.002);
      expect(landed, `progress ${progress}`).toBe(true);
    }
    bob.stop();
    expectClockStill(bob.times);
  });

  it("stops when the style drops the animation, and picks it up when it starts again", () => {
    const bob = drivenBob();
    bob.fire("animationstart");
    vi.advanceTimersByTime(durationMs / 2);
    bob.fire("animationcancel");
    expectClockStill(bob.times);

    const count = bob.times.length;
    bob.fire("animationstart");
    vi.advanceTimersByTime(durationMs);
    expect(bob.times.length).toBeGreaterThan(count);
  });

  it("never gives a cancelled animation a time, which would apply it again", () => {
    const bob = drivenBob();
    bob.fire("animationstart");
    bob.animation.playState = "idle";
    expectClockStill(bob.times);
  });

  it("leaves other animations of the element alone", () => {
    const bob = drivenBob();
    bob.fire("animationstart", "tv-remote-hint-in");
    vi.advanceTimersByTime(durationMs);
    expect(bob.animation.paused).toBe(false);
    expect(bob.times).toEqual([]);
  });

  it("does nothing where the engine has no animation objects", () => {
    const element = new EventTarget() as unknown as Element;
    const stop = driveSteppedAnimation(element, "tv-remote-hint-bob");
    element.dispatchEvent(Object.assign(new Event("animationstart"), { animationName: "tv-remote-hint-bob" }));
    vi.advanceTimersByTime(durationMs);
    stop();
  });
});
