// Endless CSS animations whose keyframes only hold whole positions (step-end), played without
// letting the engine tick them on every display frame.
//
// A running CSS animation is resolved on each frame even when its value does not change; over the
// monitor-sized transparent overlay on a machine that draws in software, that is a steady share of
// a core for a 3px bob. So the animation is kept paused, and its clock is moved to the current time
// at the moments its next keyframe begins: the page renders only when the element moves.

/** The subset of a CSS animation the driver uses (the DOM's `CSSAnimation`). */
interface SteppedAnimation {
  readonly animationName: string;
  readonly playState: string;
  currentTime: CSSNumberish | null;
  pause(): void;
  readonly effect: {
    getKeyframes(): { computedOffset?: number }[];
    getComputedTiming(): { delay?: number; duration?: CSSNumberish | string };
  } | null;
}

function findAnimation(element: Element, name: string): SteppedAnimation | null {
  if (typeof element.getAnimations !== "function") return null;
  const found = element.getAnimations().find((animation) => (animation as unknown as SteppedAnimation).animationName === name);
  return (found as unknown as SteppedAnimation | undefined) ?? null;
}

/**
 * Where, in ms from now, the next keyframe begins for an animation at local time `localMs`
 * (its delay included), repeating every `durationMs` after `delayMs`.
 */
export function msUntilNextKeyframe(localMs: number, delayMs: number, durationMs: number, offsets: readonly number[]): number {
  if (localMs < delayMs) return delayMs - localMs;
  const progress = ((localMs - delayMs) % durationMs) / durationMs;
  const next = offsets.find((offset) => offset > progress + 1e-9) ?? 1;
  return (next - progress) * durationMs;
}

/**
 * Plays the CSS animation `name` of `element` in steps from its `animationstart` on, until the
 * animation is cancelled (the style no longer asks for it: a closed panel, reduced motion) or the
 * returned function is called. A new start of the animation is picked up again.
 */
export function driveSteppedAnimation(element: Element, name: string): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let startedAt = 0;

  const stop = () => {
    clearTimeout(timer);
    timer = undefined;
  };

  const advance = (animation: SteppedAnimation, delayMs: number, durationMs: number, offsets: number[]) => {
    // A cancelled animation given a time would apply to the element again.
    if (animation.playState === "idle") return stop();
    const localMs = performance.now() - startedAt;
    animation.currentTime = localMs;
    // One millisecond past the keyframe, so that the clock lands inside it.
    timer = setTimeout(() => advance(animation, delayMs, durationMs, offsets), msUntilNextKeyframe(localMs, delayMs, durationMs, offsets) + 1);
  };

  const onStart = (event: Event) => {
    if ((event as AnimationEvent).animationName !== name) return;
    const animation = findAnimation(element, name);
    const timing = animation?.effect?.getComputedTiming();
    const durationMs = Number(timing?.duration);
    if (!animation || !timing || !(durationMs > 0)) return;
    stop();
    const delayMs = timing.delay ?? 0;
    // The event comes once the delay has passed; the animation's own clock says where it is.
    startedAt = performance.now() - Number(animation.currentTime ?? delayMs);
    const offsets = animation.effect!.getKeyframes()
      .map((keyframe) => keyframe.computedOffset ?? 0)
      .filter((offset) => offset > 0 && offset < 1)
      .sort((a, b) => a - b);
    animation.pause();
    advance(animation, delayMs, durationMs, offsets);
  };

  const onCancel = (event: Event) => {
    if ((event as AnimationEvent).animationName === name) stop();
  };

  element.addEventListener("animationstart", onStart);
  element.addEventListener("animationcancel", onCancel);
  return () => {
    stop();
    element.removeEventListener("animationstart", onStart);
    element.removeEventListener("animationcancel", onCancel);
  };
}
