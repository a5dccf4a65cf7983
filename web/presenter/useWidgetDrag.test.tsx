import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TestLayer } from "./controlsTestLayer";
import { PanelLayoutControls } from "./PanelLayoutControls";
import { clampWidgetPos, readWidgetPos, widgetPosStorageKey, writeWidgetPos } from "./widgetPos";

let scale = 0.5;
// jsdom's window is 1024 by 768: the layer is 2048 by 1536 layer pixels at this scale.
const layerW = 2048;
const layerH = 1536;
const card = { w: 276, h: 132 };
const defaultLeft = layerW - 24 - card.w;

// Engines report rectangles inside a zoomed element either in screen pixels or in the zoomed
// element's own pixels; the drag must come out the same in both.
let rectsInLayerPixels = false;

function fakeRect(this: HTMLElement): DOMRect {
  const unit = rectsInLayerPixels ? 1 : scale;
  const box = (x: number, y: number, w: number, h: number) =>
    ({ left: x * unit, top: y * unit, width: w * unit, height: h * unit, right: (x + w) * unit, bottom: (y + h) * unit, x: x * unit, y: y * unit }) as DOMRect;
  if (this.classList.contains("tv-presenter")) return box(0, 0, window.innerWidth / scale, window.innerHeight / scale);
  if (this.classList.contains("tv-widget")) {
    const layer = this.closest<HTMLElement>(".tv-presenter")!;
    if (!layer.classList.contains("tv-widget-moved")) return box(window.innerWidth / scale - 24 - card.w, 24, card.w, card.h);
    return box(parseFloat(layer.style.getPropertyValue("--tv-widget-x")), parseFloat(layer.style.getPropertyValue("--tv-widget-y")), card.w, card.h);
  }
  return box(0, 0, 0, 0);
}

function pointer(target: EventTarget, type: string, init: PointerEventInit = {}) {
  act(() => {
    target.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, pointerId: 1, button: 0, buttons: 1, ...init }));
  });
}

function setup() {
  const onOpen = vi.fn();
  const { unmount } = render(<TestLayer addons={(host) => <PanelLayoutControls host={host} scale={scale} />} />);
  const layer = screen.getByTestId("layer");
  const widget = layer.querySelector<HTMLElement>(".tv-widget")!;
  widget.addEventListener("click", onOpen);
  return { layer, widget, onOpen, unmount };
}

/** Press on the card at screen (100, 100), move by (dx, dy), release, and click as a browser would. */
function dragBy(widget: HTMLElement, dx: number, dy: number, end: "pointerup" | "pointercancel" = "pointerup") {
  pointer(widget, "pointerdown", { screenX: 100, screenY: 100 });
  pointer(window, "pointermove", { screenX: 100 + dx, screenY: 100 + dy });
  pointer(window, end, { screenX: 100 + dx, screenY: 100 + dy, buttons: 0 });
  if (end === "pointerup") act(() => widget.click());
}

const position = (layer: HTMLElement) =>
  layer.classList.contains("tv-widget-moved")
    ? { x: layer.style.getPropertyValue("--tv-widget-x"), y: layer.style.getPropertyValue("--tv-widget-y") }
    : null;

beforeEach(() => {
  localStorage.clear();
  rectsInLayerPixels = false;
  scale = 0.5;
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(fakeRect);
});
afterEach(() => {
  vi.restoreAllMocks();
  delete document.documentElement.dataset.tvDragging;
});

describe("card drag", () => {
  it("keeps a press that moves less than 5 px an ordinary click", () => {
    const { layer, widget, onOpen } = setup();
    dragBy(widget, 3, 2.9); // 4.2 px
    expect(onOpen).toHaveBeenCalledTimes(1);
    expect(position(layer)).toBeNull();
    expect(localStorage.getItem(widgetPosStorageKey)).toBeNull();
  });

  it.each([
    ["screen pixels", false],
    ["layer pixels", true],
  ])("follows the pointer divided by the scale and stores whole layer pixels (rects in %s)", (_, inLayerPixels) => {
    rectsInLayerPixels = inLayerPixels;
    const { layer, widget, onOpen } = setup();
    pointer(widget, "pointerdown", { screenX: 100, screenY: 100 });
    pointer(window, "pointermove", { screenX: 97, screenY: 104 }); // exactly 5 px: the drag starts
    expect(document.documentElement.dataset.tvDragging).toBe("1");
    expect(widget).toHaveClass("is-dragging");
    pointer(window, "pointermove", { screenX: -100.3, screenY: 300 });
    expect(position(layer)).toEqual({ x: `${Math.round(defaultLeft - 400.6)}px`, y: "424px" });
    expect(localStorage.getItem(widgetPosStorageKey)).toBeNull(); // nothing stored while moving
    pointer(window, "pointerup", { screenX: -100.3, screenY: 300, buttons: 0 });
    act(() => widget.click());
    expect(onOpen).not.toHaveBeenCalled();
    expect(document.documentElement.dataset.tvDragging).toBeUndefined();
    expect(widget).not.toHaveClass("is-dragging");
    expect(readWidgetPos()).toEqual({ x: Math.round(defaultLeft - 400.6), y: 424 });
    // The swallowed click was the drag's own: the next one opens the panel.
    act(() => widget.click());
    expect(onOpen).toHaveBeenCalledTimes(1);
  });

  it("stops 8 layer pixels from every window edge", () => {
    const { layer, widget } = setup();
    dragBy(widget, 5000, 5000);
    expect(position(layer)).toEqual({ x: `${layerW - card.w - 8}px`, y: `${layerH - card.h - 8}px` });
    dragBy(widget, -5000, -5000);
    expect(readWidgetPos()).toEqual({ x: 8, y: 8 });
  });

  it("ignores the secondary button", () => {
    const { layer, widget } = setup();
    pointer(widget, "pointerdown", { screenX: 100, screenY: 100, button: 2, buttons: 2 });
    pointer(window, "pointermove", { screenX: 300, screenY: 300, buttons: 2 });
    expect(position(layer)).toBeNull();
    expect(document.documentElement.dataset.tvDragging).toBeUndefined();
  });

  it("stores the place a cancelled drag reached", () => {
    const { widget } = setup();
    dragBy(widget, -200, 100, "pointercancel");
    expect(readWidgetPos()).toEqual({ x: defaultLeft - 400, y: 224 });
    expect(document.documentElement.dataset.tvDragging).toBeUndefined();
  });

  it("ends a drag whose release never arrived at the next move without a button", () => {
    const { widget } = setup();
    pointer(widget, "pointerdown", { screenX: 100, screenY: 100 });
    pointer(window, "pointermove", { screenX: 0, screenY: 100 });
    expect(document.documentElement.dataset.tvDragging).toBe("1");
    pointer(window, "pointermove", { screenX: 50, screenY: 100, buttons: 0 });
    expect(document.documentElement.dataset.tvDragging).toBeUndefined();
    expect(readWidgetPos()).toEqual({ x: defaultLeft - 200, y: 24 });
  });

  it("takes the overlay's pointer flag away when the layer goes mid-drag", () => {
    const { widget, unmount } = setup();
    pointer(widget, "pointerdown", { screenX: 100, screenY: 100 });
    pointer(window, "pointermove", { screenX: 0, screenY: 100 });
    expect(document.documentElement.dataset.tvDragging).toBe("1");
    unmount();
    expect(document.documentElement.dataset.tvDragging).toBeUndefined();
  });
});

describe("stored position", () => {
  it("is shown at the next class, brought back on a smaller screen but kept as stored", () => {
    writeWidgetPos({ x: 3000, y: 40 });
    const { layer } = setup();
    expect(position(layer)).toEqual({ x: `${layerW - card.w - 8}px`, y: "40px" });
    expect(readWidgetPos()).toEqual({ x: 3000, y: 40 });
  });

  it("is clamped again when the window changes size", () => {
    writeWidgetPos({ x: 1500, y: 40 });
    const { layer } = setup();
    expect(position(layer)?.x).toBe("1500px");
    const width = window.innerWidth;
    try {
      window.innerWidth = 800; // 1600 layer pixels
      act(() => window.dispatchEvent(new Event("resize")));
      expect(position(layer)?.x).toBe(`${1600 - card.w - 8}px`);
    } finally {
      window.innerWidth = width;
    }
  });

  it("is clamped again with the scale that follows a resize", () => {
    writeWidgetPos({ x: 1500, y: 40 });
    const ui = () => <TestLayer addons={(host) => <PanelLayoutControls host={host} scale={scale} />} />;
    const { rerender } = render(ui());
    const layer = screen.getByTestId("layer");
    expect(position(layer)?.x).toBe("1500px");
    // The layer's bigger zoom leaves fewer layer pixels in the same window: 1024 / 0.8 = 1280.
    scale = 0.8;
    rerender(ui());
    expect(position(layer)?.x).toBe(`${1280 - card.w - 8}px`);
  });

  it.each([
    ["text that is no JSON", "{x:1"],
    ["an object without numbers", '{"x":"10","y":20}'],
    ["an array", "[10,20]"],
    ["null", "null"],
  ])("falls back to the default corner for %s", (_, stored) => {
    localStorage.setItem(widgetPosStorageKey, stored);
    const { layer } = setup();
    expect(position(layer)).toBeNull();
    expect(localStorage.getItem(widgetPosStorageKey)).toBe(stored);
  });

  it("survives a storage that throws: the card still drags", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("denied");
    });
    const { layer, widget } = setup();
    dragBy(widget, -100, 0);
    expect(position(layer)).toEqual({ x: `${defaultLeft - 200}px`, y: "24px" });
  });
});

describe("clampWidgetPos", () => {
  it("lets the right and bottom limits win in a window too small for the margins, never below 0", () => {
    expect(clampWidgetPos({ x: 50, y: 50 }, { layerWidth: 280, layerHeight: 100, cardWidth: 276, cardHeight: 132 })).toEqual({ x: 0, y: 0 });
    expect(clampWidgetPos({ x: 10.5, y: 9.49 }, { layerWidth: 1000, layerHeight: 1000, cardWidth: 276, cardHeight: 132 })).toEqual({ x: 11, y: 9 });
  });
});
