// The presenter panel's width handle, side switch and question text size, stored for the next
// class. The panel itself is changed only through CSS variables and one class on the layer root.

import { useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { createPortal } from "react-dom";
import { SwapIcon } from "../ui/icons";
import { useLayerElements, type AddonHost } from "./addonHost";
import {
  clampPanelWidth,
  defaultPanelWidth,
  panelWidthKeyStep,
  questionSizeSteps,
  readPanelSide,
  readPanelWidth,
  readQuestionSize,
  writePanelSide,
  writePanelWidth,
  writeQuestionSize,
  type PanelSide,
} from "./panelPrefs";
import { setDraggingFlag, useWidgetDrag } from "./useWidgetDrag";
import { resetWidgetPos } from "./widgetPos";
import "./controls.css";

export interface PanelLayoutControlsProps {
  host: AddonHost;
  /** The layer scale: layer pixels to CSS pixels. */
  scale: number;
}

/** Widths (layer pixels) at and below which the panel's head and tab row take their compact forms. */
const narrowPanel = 380;
const slimPanel = 330;

interface HandleDrag {
  pointerId: number;
  startX: number;
  startWidth: number;
}

export function PanelLayoutControls({ host, scale }: PanelLayoutControlsProps) {
  const { layer, head, tabs } = useLayerElements(host);
  const [width, setWidth] = useState(readPanelWidth);
  const [side, setSide] = useState<PanelSide>(readPanelSide);
  const [sizeIndex, setSizeIndex] = useState(readQuestionSize);
  const drag = useRef<HandleDrag | null>(null);
  // The handle's drag reads the latest width without waiting for a render.
  const widthRef = useRef(width);
  widthRef.current = width;

  useWidgetDrag(layer, scale);

  useLayoutEffect(() => {
    if (!layer) return;
    layer.style.setProperty("--tv-panel-w", `${width}px`);
    layer.style.setProperty("--tv-q-scale", String(questionSizeSteps[sizeIndex]));
    layer.classList.toggle("tv-side-left", side === "left");
    layer.classList.toggle("tv-panel-narrow", width <= narrowPanel);
    layer.classList.toggle("tv-panel-slim", width <= slimPanel);
  }, [layer, width, side, sizeIndex]);

  // A drag cut short by the layer going away must not leave the overlay taking the pointer.
  useLayoutEffect(
    () => () => {
      if (drag.current) setDraggingFlag(false);
    },
    [],
  );

  if (!layer) return null;

  // Widening moves the inner edge away from the screen edge the panel hugs.
  const sign = side === "left" ? 1 : -1;
  const clamp = (wanted: number) => clampPanelWidth(wanted, window.innerWidth, scale);

  const endDrag = (event: PointerEvent<HTMLDivElement>, keep: boolean) => {
    if (drag.current === null || event.pointerId !== drag.current.pointerId) return;
    drag.current = null;
    setDraggingFlag(false);
    try {
      event.currentTarget.releasePointerCapture(event.pointerId);
    } catch {
      // Already released with the pointer.
    }
    if (keep) writePanelWidth(widthRef.current);
  };

  const handle = (
    <div
      className="tv-resize"
      role="separator"
      aria-orientation="vertical"
      aria-label="Drag to change the width of the questions panel"
      title="Drag to make the panel wider or narrower · Double-click to reset"
      tabIndex={0}
      onPointerDown={(event) => {
        event.preventDefault();
        try {
          event.currentTarget.setPointerCapture(event.pointerId);
        } catch {
          // Without capture the drag still follows the overlay's pointer flag.
        }
        drag.current = { pointerId: event.pointerId, startX: event.screenX, startWidth: widthRef.current };
        setDraggingFlag(true);
      }}
      onPointerMove={(event) => {
        const record = drag.current;
        if (record === null || event.pointerId !== record.pointerId) return;
        // A release lost on the way (focus stolen mid-drag) ends the drag like a release.
        if ((event.buttons & 1) === 0) {
          endDrag(event, true);
          return;
        }
        const next = clamp(record.startWidth + (sign * (event.screenX - record.startX)) / scale);
        widthRef.current = next;
        setWidth(next);
      }}
      onPointerUp={(event) => endDrag(event, true)}
      onPointerCancel={(event) => endDrag(event, false)}
      onDoubleClick={() => {
        setWidth(defaultPanelWidth);
        writePanelWidth(defaultPanelWidth);
      }}
      onKeyDown={(event: KeyboardEvent<HTMLDivElement>) => {
        if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
        event.preventDefault();
        const outwards = event.key === "ArrowRight" ? 1 : -1;
        const next = clamp(widthRef.current + sign * outwards * panelWidthKeyStep);
        setWidth(next);
        writePanelWidth(next);
      }}
    />
  );

  const otherSide: PanelSide = side === "left" ? "right" : "left";
  const swapLabel = `Move the panel to the ${otherSide} side of the screen`;
  const swap = (
    <button
      type="button"
      className="tv-swap"
      title={swapLabel}
      aria-label={swapLabel}
      onClick={() => {
        setSide(otherSide);
        writePanelSide(otherSide);
        resetWidgetPos(layer);
      }}
    >
      <SwapIcon />
    </button>
  );

  const stepSize = (step: number) => {
    const next = Math.min(questionSizeSteps.length - 1, Math.max(0, sizeIndex + step));
    setSizeIndex(next);
    writeQuestionSize(next);
  };
  const textSize = (
    <span className="tv-textsize" role="group" aria-label="Question text size">
      <button
        type="button"
        className="tv-textsize-btn is-small"
        title="Smaller questions"
        aria-label="Make the questions smaller"
        disabled={sizeIndex === 0}
        onClick={() => stepSize(-1)}
      >
        A
      </button>
      <button
        type="button"
        className="tv-textsize-btn is-big"
        title="Bigger questions"
        aria-label="Make the questions bigger"
        disabled={sizeIndex === questionSizeSteps.length - 1}
        onClick={() => stepSize(1)}
      >
        A
      </button>
    </span>
  );

  return (
    <>
      {createPortal(handle, layer)}
      {head && createPortal(swap, head)}
      {tabs && createPortal(textSize, tabs)}
    </>
  );
}
