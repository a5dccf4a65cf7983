// Dragging the presenter card anywhere on the screen. The card's place is applied through the
// layer root's class and custom properties, so a drag re-renders nothing.

import { useEffect, useRef } from "react";
import { applyWidgetPos, clampWidgetPos, readWidgetPos, writeWidgetPos, type WidgetPos } from "./widgetPos";

/** Screen pixels a press must travel before it counts as a drag rather than a click. */
export const dragThreshold = 5;

/**
 * While set, the overlay window takes the pointer wherever it is, so a drag survives the pointer
 * outrunning the dragged element between two pointer checks.
 */
export function setDraggingFlag(on: boolean): void {
  if (on) document.documentElement.dataset.tvDragging = "1";
  else delete document.documentElement.dataset.tvDragging;
}

interface DragRecord {
  pointerId: number;
  startX: number;
  startY: number;
  left: number;
  top: number;
  started: boolean;
}

/**
 * Measures in layer pixels. Engines disagree on whether client rectangles inside a zoomed element
 * are reported in screen or in zoomed pixels; the layer root covers the window, so its own
 * rectangle tells which, whatever the engine.
 */
function layerUnit(layer: HTMLElement, scale: number): number {
  const width = layer.getBoundingClientRect().width;
  const layerWidth = window.innerWidth / scale;
  return width > 0 && layerWidth > 0 ? width / layerWidth : scale;
}

function cardBox(layer: HTMLElement, card: HTMLElement, scale: number) {
  const unit = layerUnit(layer, scale);
  const root = layer.getBoundingClientRect();
  const rect = card.getBoundingClientRect();
  return {
    left: (rect.left - root.left) / unit,
    top: (rect.top - root.top) / unit,
    clamp: {
      layerWidth: window.innerWidth / scale,
      layerHeight: window.innerHeight / scale,
      cardWidth: rect.width / unit,
      cardHeight: rect.height / unit,
    },
  };
}

interface Installed {
  /** Shows the stored position again, clamped to the current window and scale. */
  refresh: () => void;
  uninstall: () => void;
}

function install(layer: HTMLElement, card: HTMLElement, scaleRef: { current: number }): Installed {
  let record: DragRecord | null = null;
  // Set from the moment a drag passes the threshold until the click that ends it is swallowed.
  let moved = false;
  let current: WidgetPos | null = null;

  const clamped = (pos: WidgetPos) => clampWidgetPos(pos, cardBox(layer, card, scaleRef.current).clamp);

  const showStored = () => {
    const stored = readWidgetPos();
    // The stored value stays as it is: a bigger screen at the next class shows it unclamped again.
    current = stored === null ? null : clamped(stored);
    applyWidgetPos(layer, current);
  };

  const finish = () => {
    if (record?.started) {
      card.classList.remove("is-dragging");
      setDraggingFlag(false);
      if (current !== null) writeWidgetPos(current);
    }
    record = null;
  };

  const onPointerDown = (event: PointerEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const box = cardBox(layer, card, scaleRef.current);
    record = { pointerId: event.pointerId, startX: event.screenX, startY: event.screenY, left: box.left, top: box.top, started: false };
    moved = false;
  };

  const onPointerMove = (event: PointerEvent) => {
    if (record === null || event.pointerId !== record.pointerId) return;
    // A release that never reached the page (focus stolen mid-drag, a grab elsewhere) must not
    // leave the overlay taking the pointer over the whole screen.
    if (record.started && (event.buttons & 1) === 0) {
      finish();
      return;
    }
    const dx = event.screenX - record.startX;
    const dy = event.screenY - record.startY;
    if (!record.started) {
      if (Math.hypot(dx, dy) < dragThreshold) return;
      record.started = true;
      moved = true;
      card.classList.add("is-dragging");
      setDraggingFlag(true);
    }
    const scale = scaleRef.current;
    current = clamped({ x: record.left + dx / scale, y: record.top + dy / scale });
    applyWidgetPos(layer, current);
  };

  const onPointerEnd = (event: PointerEvent) => {
    if (record === null || event.pointerId !== record.pointerId) return;
    finish();
  };

  const onClickCapture = (event: MouseEvent) => {
    if (!moved) return;
    moved = false;
    event.stopPropagation();
    event.preventDefault();
  };

  const listeners: [EventTarget, string, (event: never) => void, boolean?][] = [
    [card, "pointerdown", onPointerDown],
    [window, "pointermove", onPointerMove],
    [window, "pointerup", onPointerEnd],
    [window, "pointercancel", onPointerEnd],
    [card, "click", onClickCapture, true],
    [window, "resize", showStored],
  ];

  showStored();
  for (const [target, type, listener, capture] of listeners) target.addEventListener(type, listener as EventListener, capture);

  const uninstall = () => {
    for (const [target, type, listener, capture] of listeners) target.removeEventListener(type, listener as EventListener, capture);
    card.classList.remove("is-dragging");
    setDraggingFlag(false);
  };
  const refresh = () => {
    // A drag under way owns the card's place until it ends.
    if (record === null) showStored();
  };
  return { refresh, uninstall };
}

/**
 * Lets the card of `layer` be dragged; installs again whenever the layer root changes. `scale` is
 * the current layer scale, read at every use.
 */
export function useWidgetDrag(layer: HTMLElement | null, scale: number): void {
  const scaleRef = useRef(scale);
  scaleRef.current = scale;
  const installed = useRef<Installed | null>(null);

  useEffect(() => {
    const card = layer?.querySelector<HTMLElement>(".tv-widget");
    if (!layer || !card) return;
    const behaviour = install(layer, card, scaleRef);
    installed.current = behaviour;
    return () => {
      installed.current = null;
      behaviour.uninstall();
    };
  }, [layer]);

  // The window's resize event comes before the layer's new scale does; clamping again with that
  // scale keeps a card from a smaller screen inside a bigger one whose zoom grew.
  useEffect(() => {
    installed.current?.refresh();
  }, [scale]);
}
