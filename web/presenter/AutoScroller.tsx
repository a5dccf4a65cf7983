// Scrolls a long Live list by itself, on the display's frames, and yields to anyone who touches it.

import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { ArrowUpIcon } from "../ui/icons";
import { useLayerElements, type AddonHost } from "./addonHost";
import { readStored, writeStored } from "./safeStorage";
import "./controls.css";

export const autoScrollStorageKey = "ltpzxbwe-msciqmjlcj.autoscroll";
export const autoScrollSpeedStorageKey = "ltpzxbwe-msciqmjlcj.autoscroll-speed";
export const autoScrollPauseEvent = "tv-autoscroll-pause";

export const scrollSpeeds = Object.freeze([
  { id: "slow", label: "Slow", pxPerSecond: 14 },
  { id: "normal", label: "Normal", pxPerSecond: 26 },
  { id: "fast", label: "Fast", pxPerSecond: 42 },
  { id: "very-fast", label: "Very fast", pxPerSecond: 64 },
] as const);

export type ScrollSpeedId = (typeof scrollSpeeds)[number]["id"];

const defaultSpeed: ScrollSpeedId = "normal";
/** Fewer questions than this never scroll by themselves. */
const minQuestions = 6;
const minOverflow = 4;
const dwellMs = 2500;
const pauseMs = 10_000;
/** A frame after a stall (hidden window, busy page) moves at most one second's worth. */
const maxStepMs = 1000;
/** Beyond this, the list was moved by someone else and the loop continues from there. */
const resyncPx = 3;
const liveListSelector = ".tv-chat.is-live";

export function speedOf(id: string): number {
  return scrollSpeeds.find((speed) => speed.id === id)?.pxPerSecond ?? 26;
}

function readOn(): boolean {
  return readStored(autoScrollStorageKey) !== "off";
}

function readSpeed(): ScrollSpeedId {
  const stored = readStored(autoScrollSpeedStorageKey);
  return scrollSpeeds.find((speed) => speed.id === stored)?.id ?? defaultSpeed;
}

/** Holds auto-scroll still for ten seconds, as a touch of the list does. */
export function pauseAutoScroll(layer: HTMLElement | null): void {
  layer?.dispatchEvent(new CustomEvent(autoScrollPauseEvent));
}

function inLiveList(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(liveListSelector) !== null;
}

type Phase = "run" | "end" | "top";

/** One display frame at 60 Hz, in ms. */
const frameMs = 1000 / 60;

/**
 * Runs the scroll loop on `layer` until the returned function stops it.
 *
 * Every frame the loop asks for makes the engine render the full-screen overlay again, so it asks
 * for frames only while the list can scroll: it sleeps while there is no list, too few questions or
 * nothing to scroll, and wakes when the layer's elements change or the list or layer is resized;
 * it also sleeps through a pause (until the pause ends) and while the pointer rests on the list
 * (until it leaves). While it scrolls, it moves the list by whole pixels and asks for the next frame
 * only when the next pixel is due (26 px/s takes about 26 frames a second, not the display's 60),
 * and it sleeps through the rests at the end and the top.
 */
interface Loop {
  /** The speed changed: the next pixel may be due sooner or later than planned. */
  speedChanged(): void;
  stop(): void;
}

function startLoop(layer: HTMLElement, speed: { current: number }): Loop {
  let last = performance.now();
  // The speed in force since the last frame: the stretch up to this frame moved at it.
  let lastSpeed = speed.current;
  let anchor: number | null = null;
  let phase: Phase = "run";
  let restUntil = 0;
  let pausedUntil = 0;
  let pointerOver = false;
  let frame = 0;
  let pauseTimer: ReturnType<typeof setTimeout> | undefined;
  // Waiting for the next pixel or the end of a rest: the loop is running, not asleep.
  let paceTimer: ReturnType<typeof setTimeout> | undefined;
  let observedList: HTMLElement | null = null;

  const wake = () => {
    if (frame !== 0) return;
    if (paceTimer !== undefined) {
      // Running, between two pixels or in a rest: look again now (the panel may have closed),
      // keeping the time of the last frame so that the movement stays on time.
      clearTimeout(paceTimer);
      paceTimer = undefined;
      frame = requestAnimationFrame(step);
      return;
    }
    clearTimeout(pauseTimer);
    // A sleep is not a stall: the first frame after it moves by one frame's worth.
    last = performance.now();
    lastSpeed = speed.current;
    frame = requestAnimationFrame(step);
  };

  /** Asks for the frame in which something is due `ms` from now. */
  const stepIn = (ms: number) => {
    if (ms <= frameMs) {
      frame = requestAnimationFrame(step);
      return;
    }
    // The frame after the due time, so that it finds the pixel due and renders it.
    paceTimer = setTimeout(() => {
      paceTimer = undefined;
      frame = requestAnimationFrame(step);
    }, ms);
  };

  const mutations = new MutationObserver(wake);
  mutations.observe(layer, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ["class", "style"] });
  const resizes = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(wake);
  resizes?.observe(layer);

  const pause = () => {
    pausedUntil = performance.now() + pauseMs;
    anchor = null;
    phase = "run";
    wake();
  };

  function step(now: number) {
    frame = 0;
    const dt = Math.max(0, Math.min(now - last, maxStepMs)) / 1000;
    last = now;
    const list = layer.querySelector<HTMLElement>(`.tv-panel:not(.is-closed) ${liveListSelector}`);
    if (list !== observedList) {
      if (observedList) resizes?.unobserve(observedList);
      if (list) resizes?.observe(list);
      observedList = list;
    }
    const count = list ? list.querySelectorAll(":scope > .tv-msg.is-live").length : 0;
    const scrollable = list !== null && count >= minQuestions && list.scrollHeight - list.clientHeight > minOverflow;
    const active = scrollable && !pointerOver && now >= pausedUntil;
    layer.classList.toggle("tv-autoscrolling", active);
    if (!active || list === null) {
      anchor = null;
      phase = "run";
      if (scrollable && !pointerOver) pauseTimer = setTimeout(wake, pausedUntil - now);
      return;
    }
    const end = list.scrollHeight - list.clientHeight;
    if (phase === "run") {
      if (anchor === null || Math.abs(anchor - list.scrollTop) > resyncPx) anchor = list.scrollTop;
      anchor = Math.min(end, anchor + lastSpeed * dt);
      // Whole pixels: a fraction would be dropped or rounded by the engine anyway, and a position
      // that did not change renders nothing.
      const shown = Math.round(anchor);
      if (shown !== list.scrollTop) list.scrollTop = shown;
      if (anchor >= end - 1) {
        phase = "end";
        restUntil = now + dwellMs;
      }
    } else if (phase === "end") {
      if (now >= restUntil) {
        list.scrollTo({ top: 0, behavior: "smooth" });
        phase = "top";
        restUntil = now + dwellMs;
      }
    } else if (now >= restUntil) {
      phase = "run";
      anchor = list.scrollTop;
    }
    lastSpeed = speed.current;
    if (phase !== "run") stepIn(restUntil - now);
    else if (anchor === null || speed.current <= 0) stepIn(frameMs);
    // The next whole pixel shows once the anchor passes the next half pixel.
    else stepIn(((Math.round(anchor) + 0.5 - anchor) / speed.current) * 1000);
  }

  const onPointerOver = (event: Event) => {
    const over = inLiveList(event.target);
    const arrived = over && !pointerOver;
    pointerOver = over;
    if (arrived) wake();
  };
  const onPointerOut = (event: Event) => {
    if (inLiveList((event as PointerEvent).relatedTarget)) return;
    pointerOver = false;
    wake();
  };
  const onTouch = (event: Event) => {
    if (inLiveList(event.target)) pause();
  };

  layer.addEventListener(autoScrollPauseEvent, pause);
  layer.addEventListener("pointerover", onPointerOver);
  layer.addEventListener("pointerout", onPointerOut);
  layer.addEventListener("wheel", onTouch, { passive: true });
  layer.addEventListener("touchstart", onTouch, { passive: true });
  layer.addEventListener("keydown", onTouch);
  wake();

  const stop = () => {
    cancelAnimationFrame(frame);
    clearTimeout(pauseTimer);
    clearTimeout(paceTimer);
    mutations.disconnect();
    resizes?.disconnect();
    layer.classList.remove("tv-autoscrolling");
    layer.removeEventListener(autoScrollPauseEvent, pause);
    layer.removeEventListener("pointerover", onPointerOver);
    layer.removeEventListener("pointerout", onPointerOut);
    layer.removeEventListener("wheel", onTouch);
    layer.removeEventListener("touchstart", onTouch);
    layer.removeEventListener("keydown", onTouch);
  };

  return { speedChanged: wake, stop };
}

export interface AutoScrollerProps {
  host: AddonHost;
}

export function AutoScroller({ host }: AutoScrollerProps) {
  const { layer, tabs } = useLayerElements(host);
  const [on, setOn] = useState(readOn);
  const [speedId, setSpeedId] = useState<ScrollSpeedId>(readSpeed);
  // Read at every frame, so a new speed applies at once without restarting the loop.
  const speed = useRef(speedOf(speedId));
  speed.current = speedOf(speedId);

  const loop = useRef<Loop | null>(null);

  useEffect(() => {
    if (!on || !layer) return;
    const started = startLoop(layer, speed);
    loop.current = started;
    return () => {
      loop.current = null;
      started.stop();
    };
  }, [on, layer]);

  useEffect(() => {
    loop.current?.speedChanged();
  }, [speedId]);

  if (!tabs) return null;

  const label = on
    ? "Auto-scroll is on: with more than 5 questions the list scrolls by itself. Click to turn it off."
    : "Auto-scroll is off. Click to scroll the list by itself when there are more than 5 questions.";

  return createPortal(
    <span className="tv-autoscroll">
      <button
        type="button"
        className={`tv-autoscroll-btn${on ? " is-on" : ""}`}
        aria-pressed={on}
        aria-haspopup="menu"
        title={label}
        aria-label={label}
        onClick={() => {
          setOn(!on);
          writeStored(autoScrollStorageKey, on ? "off" : "on");
        }}
      >
        <ArrowUpIcon />
      </button>
      <span className="tv-speed-pop">
        <span className="tv-speed-menu" role="menu" aria-label="Scroll speed">
          <span className="tv-speed-title">Scroll speed</span>
          {scrollSpeeds.map((choice) => {
            const chosen = choice.id === speedId;
            return (
              <button
                key={choice.id}
                type="button"
                role="menuitemradio"
                aria-checked={chosen}
                className={`tv-speed-item${chosen ? " is-active" : ""}`}
                onClick={() => {
                  setSpeedId(choice.id);
                  writeStored(autoScrollSpeedStorageKey, choice.id);
                }}
              >
                <span className="tv-speed-check" aria-hidden="true">
                  {chosen ? "✓" : ""}
                </span>
                {choice.label}
              </button>
            );
          })}
        </span>
      </span>
    </span>,
    tabs,
  );
}
