// Waits for what a person waits for in a page before touching or photographing it: the element is
// there and has stopped moving (no slide, pop or scroll under way), rather than its first sight or
// a fixed pause that a loaded machine outlasts.

import type { PageLabel, RunningProgram } from "./nativeApp";
import { until } from "./retry";

/**
 * Page-side source of an async function `(selector) => Element` that answers the element once it
 * is at rest, and throws why not otherwise: its box is the same over two animation frames and no
 * finite animation or transition runs on it, inside it or on an element around it (a panel sliding
 * in moves its rows). Endless animations (a bobbing hint) never end, so they do not count.
 * Frames of a page the engine does not paint (a minimized window) are stood in for by a timer.
 */
export const restingElementSource = `(async (selector) => {
  const frame = () => new Promise((done) => {
    const timer = setTimeout(done, 1000);
    requestAnimationFrame(() => { clearTimeout(timer); done(); });
  });
  const sample = () => {
    const el = document.querySelector(selector);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { el, box: [r.left, r.top, r.width, r.height].map((n) => Math.round(n * 10) / 10).join(",") };
  };
  const seen = [sample()];
  for (let i = 0; i < 2; i += 1) {
    await frame();
    seen.push(sample());
  }
  const last = seen[seen.length - 1];
  if (!last) throw new Error("no " + selector + " in the page");
  if (seen.some((s) => !s || s.el !== last.el || s.box !== last.box)) {
    throw new Error(selector + " is still moving: its box went " + seen.map((s) => (s ? s.box : "absent")).join(" -> "));
  }
  const el = last.el;
  const name = (node) => node.tagName.toLowerCase() + (typeof node.className === "string" && node.className ? "." + node.className.trim().split(/\\s+/).join(".") : "");
  const moving = document.getAnimations().filter((a) => {
    const target = a.effect && a.effect.target;
    if (a.playState !== "running" || !target) return false;
    if (a.effect.getComputedTiming().endTime === Infinity) return false;
    return target === el || target.contains(el) || el.contains(target);
  });
  if (moving.length > 0) {
    throw new Error(selector + " is still moving: " + moving.map((a) => (a.animationName || a.transitionProperty || "an animation") + " on " + name(a.effect.target)).join(", "));
  }
  return el;
})`;

/** An expression that resolves to true once `selector` is at rest, and rejects with why not. */
export function atRestScript(selector: string): string {
  return `${restingElementSource}(${JSON.stringify(selector)}).then(() => true)`;
}

/**
 * Waits until the element matching `selector` is at rest in the page (see `restingElementSource`);
 * fails after `timeoutMs` with the last reason, e.g. "… is still moving: transform on div.tv-panel".
 */
export async function waitForRest(program: RunningProgram, label: PageLabel, selector: string, timeoutMs = 15_000): Promise<void> {
  await until(() => program.evaluate(label, atRestScript(selector)), timeoutMs);
}
