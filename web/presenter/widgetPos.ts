// Where the teacher left the presenter card, in layer pixels from the layer's top-left corner.

import { readStored, writeStored } from "./safeStorage";

export const widgetPosStorageKey = "ltpzxbwe-msciqmjlcj.widget-pos";
/** Layer pixels kept free between the card and every window edge. */
export const widgetMargin = 8;

export interface WidgetPos {
  x: number;
  y: number;
}

const movedClass = "tv-widget-moved";

/** The stored position, or null for anything that is not an object with numeric `x` and `y`. */
export function readWidgetPos(): WidgetPos | null {
  const text = readStored(widgetPosStorageKey);
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null) return null;
  const { x, y } = value as Record<string, unknown>;
  // NaN and the infinities cannot come out of JSON, so a number here is a usable one.
  return typeof x === "number" && typeof y === "number" ? { x, y } : null;
}

export function writeWidgetPos(pos: WidgetPos | null): void {
  writeStored(widgetPosStorageKey, pos === null ? null : JSON.stringify({ x: pos.x, y: pos.y }));
}

/** Forgets the stored position and puts the card back in its default corner. */
export function resetWidgetPos(layer: HTMLElement | null): void {
  writeWidgetPos(null);
  layer?.classList.remove(movedClass);
}

export interface ClampBox {
  /** The window's inner size divided by the layer scale: the layer's size in layer pixels. */
  layerWidth: number;
  layerHeight: number;
  cardWidth: number;
  cardHeight: number;
}

/**
 * Keeps the card `widgetMargin` layer pixels inside every window edge; a window too small for that
 * lets the right and bottom limits win, never below 0. Rounds halves upwards to whole pixels.
 */
export function clampWidgetPos(pos: WidgetPos, box: ClampBox): WidgetPos {
  const right = Math.max(0, box.layerWidth - box.cardWidth - widgetMargin);
  const bottom = Math.max(0, box.layerHeight - box.cardHeight - widgetMargin);
  return {
    x: Math.round(Math.min(right, Math.max(widgetMargin, pos.x))),
    y: Math.round(Math.min(bottom, Math.max(widgetMargin, pos.y))),
  };
}

/** Shows the card at `pos` through the layer root's class and custom properties, or in its corner. */
export function applyWidgetPos(layer: HTMLElement, pos: WidgetPos | null): void {
  if (pos === null) {
    layer.classList.remove(movedClass);
    return;
  }
  layer.style.setProperty("--tv-widget-x", `${pos.x}px`);
  layer.style.setProperty("--tv-widget-y", `${pos.y}px`);
  layer.classList.add(movedClass);
}
