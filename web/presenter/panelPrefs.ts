// The presenter panel's stored width, side and question text size. Each is read once when the
// layout controls mount; anything missing, malformed or out of range gives the default.

import { readStored, writeStored } from "./safeStorage";

export type PanelSide = "left" | "right";

export const panelWidthStorageKey = "ltpzxbwe-msciqmjlcj.panel-width";
export const panelSideStorageKey = "ltpzxbwe-msciqmjlcj.panel-side";
export const questionSizeStorageKey = "ltpzxbwe-msciqmjlcj.question-size";

export const minPanelWidth = 240;
export const maxPanelWidth = 960;
export const defaultPanelWidth = 440;
export const panelWidthKeyStep = 20;
/** The panel keeps 24 layer pixels from the window on each side. */
const panelMargins = 48;

/** Question text factors, smallest first; index 2 is the default size. */
export const questionSizeSteps: readonly number[] = Object.freeze([0.8, 0.9, 1, 1.15, 1.3, 1.5, 1.75, 2]);
export const defaultQuestionSize = 2;

/** A stored width from 240 to 960 is used as written, fractions included; anything else is 440. */
export function readPanelWidth(): number {
  const text = readStored(panelWidthStorageKey);
  if (text === null || text.trim() === "") return defaultPanelWidth;
  const width = Number(text);
  return width >= minPanelWidth && width <= maxPanelWidth ? width : defaultPanelWidth;
}

export function writePanelWidth(width: number): void {
  writeStored(panelWidthStorageKey, String(Math.round(width)));
}

export function readPanelSide(): PanelSide {
  return readStored(panelSideStorageKey) === "left" ? "left" : "right";
}

export function writePanelSide(side: PanelSide): void {
  writeStored(panelSideStorageKey, side);
}

export function readQuestionSize(): number {
  const text = readStored(questionSizeStorageKey);
  if (text === null || text.trim() === "") return defaultQuestionSize;
  const index = Number(text);
  return Number.isInteger(index) && index >= 0 && index < questionSizeSteps.length ? index : defaultQuestionSize;
}

export function writeQuestionSize(index: number): void {
  writeStored(questionSizeStorageKey, String(index));
}

/** The widest the panel may be in a window of `innerWidth` CSS pixels at layer scale `scale`. */
export function effectiveMaxWidth(innerWidth: number, scale: number): number {
  return Math.min(maxPanelWidth, innerWidth / scale - panelMargins);
}

/** At least 240, at most the effective maximum (which wins in a very narrow window), whole pixels. */
export function clampPanelWidth(width: number, innerWidth: number, scale: number): number {
  return Math.round(Math.min(effectiveMaxWidth(innerWidth, scale), Math.max(minPanelWidth, width)));
}
