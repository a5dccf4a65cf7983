import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TestLayer } from "./controlsTestLayer";
import { PanelLayoutControls } from "./PanelLayoutControls";
import { panelSideStorageKey, panelWidthStorageKey, questionSizeStorageKey } from "./panelPrefs";
import { widgetPosStorageKey, writeWidgetPos } from "./widgetPos";

function setup(scale = 0.5) {
  render(<TestLayer addons={(host) => <PanelLayoutControls host={host} scale={scale} />} />);
  const layer = screen.getByTestId("layer");
  const handle = screen.getByRole("separator", { name: "Drag to change the width of the questions panel" });
  return { layer, handle, width: () => layer.style.getPropertyValue("--tv-panel-w") };
}

function pointer(target: EventTarget, type: string, init: PointerEventInit = {}) {
  act(() => {
    target.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, pointerId: 7, button: 0, buttons: 1, ...init }));
  });
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  vi.restoreAllMocks();
  delete document.documentElement.dataset.tvDragging;
});

describe("stored width", () => {
  it.each([
    [null, "440px"],
    ["239", "440px"],
    ["961", "440px"],
    ["", "440px"],
    ["wide", "440px"],
    ["240", "240px"],
    ["960", "960px"],
    ["300.5", "300.5px"],
  ])("stored %j shows %s", (stored, shown) => {
    if (stored !== null) localStorage.setItem(panelWidthStorageKey, stored);
    expect(setup().width()).toBe(shown);
  });

  it("falls back to the defaults when the storage throws on reading and on writing", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("denied");
    });
    const { layer, handle, width } = setup();
    expect(width()).toBe("440px");
    expect(layer).not.toHaveClass("tv-side-left");
    expect(layer.style.getPropertyValue("--tv-q-scale")).toBe("1");
    fireEvent.keyDown(handle, { key: "ArrowLeft" });
    expect(width()).toBe("460px");
  });
});

describe("width handle", () => {
  it("widens a right-side panel by the pointer's travel divided by the scale, and stores it at the release", () => {
    const { handle, width } = setup(0.5);
    pointer(handle, "pointerdown", { screenX: 500 });
    expect(document.documentElement.dataset.tvDragging).toBe("1");
    pointer(handle, "pointermove", { screenX: 400.3 });
    expect(width()).toBe("639px");
    expect(localStorage.getItem(panelWidthStorageKey)).toBeNull();
    pointer(handle, "pointerup", { screenX: 400.3, buttons: 0 });
    expect(document.documentElement.dataset.tvDragging).toBeUndefined();
    expect(localStorage.getItem(panelWidthStorageKey)).toBe("639");
  });

  it("keeps the width between 240 and the window's room, the window winning when it is narrower", () => {
    // jsdom's window is 1024 wide: at scale 0.8 the room is 1280 - 48, above 960.
    const { handle, width } = setup(0.8);
    pointer(handle, "pointerdown", { screenX: 500 });
    pointer(handle, "pointermove", { screenX: -5000 });
    expect(width()).toBe("960px");
    pointer(handle, "pointermove", { screenX: 5000 });
    expect(width()).toBe("240px");
    pointer(handle, "pointerup", { buttons: 0 });
  });

  it("lets a narrow window's room win over 960", () => {
    const inner = window.innerWidth;
    window.innerWidth = 500; // 1000 layer pixels at 0.5: room for 952
    try {
      const { handle, width } = setup(0.5);
      fireEvent.doubleClick(handle);
      pointer(handle, "pointerdown", { screenX: 500 });
      pointer(handle, "pointermove", { screenX: 0 });
      expect(width()).toBe("952px");
    } finally {
      window.innerWidth = inner;
    }
  });

  it("keeps a cancelled drag's width on screen without storing it", () => {
    localStorage.setItem(panelWidthStorageKey, "500");
    const { handle, width } = setup(0.5);
    pointer(handle, "pointerdown", { screenX: 500 });
    pointer(handle, "pointermove", { screenX: 490 });
    pointer(handle, "pointercancel", { buttons: 0 });
    expect(width()).toBe("520px");
    expect(localStorage.getItem(panelWidthStorageKey)).toBe("500");
    expect(document.documentElement.dataset.tvDragging).toBeUndefined();
  });

  it.each([
    ["381", false, false],
    ["380", true, false],
    ["331", true, false],
    ["330", true, true],
  ])("gives a %s px panel its compact head (%s) and tab row (%s)", (stored, narrow, slim) => {
    localStorage.setItem(panelWidthStorageKey, stored);
    const { layer } = setup();
    expect(layer.classList.contains("tv-panel-narrow")).toBe(narrow);
    expect(layer.classList.contains("tv-panel-slim")).toBe(slim);
  });

  it("resets to exactly 440 on a double-click", () => {
    localStorage.setItem(panelWidthStorageKey, "700");
    const { handle, width } = setup();
    fireEvent.doubleClick(handle);
    expect(width()).toBe("440px");
    expect(localStorage.getItem(panelWidthStorageKey)).toBe("440");
  });

  it.each([
    ["right", "ArrowLeft", "460px"],
    ["right", "ArrowRight", "420px"],
    ["left", "ArrowLeft", "420px"],
    ["left", "ArrowRight", "460px"],
  ])("on a %s-side panel %s gives %s", (side, key, shown) => {
    localStorage.setItem(panelSideStorageKey, side);
    const { handle, width } = setup();
    expect(fireEvent.keyDown(handle, { key })).toBe(false); // default prevented
    expect(width()).toBe(shown);
    expect(localStorage.getItem(panelWidthStorageKey)).toBe(shown.replace("px", ""));
  });

  it("leaves ArrowUp and ArrowDown alone", () => {
    const { handle, width } = setup();
    expect(fireEvent.keyDown(handle, { key: "ArrowUp" })).toBe(true);
    expect(width()).toBe("440px");
  });

  it("makes a stored fractional width whole at the next key press", () => {
    localStorage.setItem(panelWidthStorageKey, "300.5");
    const { handle, width } = setup();
    fireEvent.keyDown(handle, { key: "ArrowLeft" });
    expect(width()).toBe("321px");
  });
});

describe("side", () => {
  it("moves the panel to the other side, stores it and sends the card back to its corner", () => {
    writeWidgetPos({ x: 100, y: 100 });
    const { layer } = setup();
    expect(layer).toHaveClass("tv-widget-moved");
    const swap = screen.getByRole("button", { name: "Move the panel to the left side of the screen" });
    expect(swap.parentElement).toHaveClass("tv-head");
    expect(swap.previousElementSibling).toHaveClass("tv-close");
    fireEvent.click(swap);
    expect(layer).toHaveClass("tv-side-left");
    expect(layer).not.toHaveClass("tv-widget-moved");
    expect(localStorage.getItem(panelSideStorageKey)).toBe("left");
    expect(localStorage.getItem(widgetPosStorageKey)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Move the panel to the right side of the screen" }));
    expect(layer).not.toHaveClass("tv-side-left");
    expect(localStorage.getItem(panelSideStorageKey)).toBe("right");
  });

  it("reads anything but exactly \"left\" as right", () => {
    localStorage.setItem(panelSideStorageKey, "Left");
    expect(setup().layer).not.toHaveClass("tv-side-left");
  });
});

describe("question text size", () => {
  it.each([
    [null, "1"],
    ["0", "0.8"],
    ["7", "2"],
    ["3", "1.15"],
    ["2.5", "1"],
    ["8", "1"],
    ["-1", "1"],
    [" ", "1"],
  ])("stored %j gives the factor %s", (stored, factor) => {
    if (stored !== null) localStorage.setItem(questionSizeStorageKey, stored);
    expect(setup().layer.style.getPropertyValue("--tv-q-scale")).toBe(factor);
  });

  it("steps within 0 to 7, disabling the button at each end, and stores the index", () => {
    localStorage.setItem(questionSizeStorageKey, "1");
    const { layer } = setup();
    const group = screen.getByRole("group", { name: "Question text size" });
    expect(group.parentElement).toHaveClass("tv-tabs");
    const smaller = screen.getByRole("button", { name: "Make the questions smaller" });
    const bigger = screen.getByRole("button", { name: "Make the questions bigger" });
    fireEvent.click(smaller);
    expect(smaller).toBeDisabled();
    expect(layer.style.getPropertyValue("--tv-q-scale")).toBe("0.8");
    expect(localStorage.getItem(questionSizeStorageKey)).toBe("0");
    for (let i = 0; i < 7; i++) fireEvent.click(bigger);
    expect(bigger).toBeDisabled();
    expect(smaller).toBeEnabled();
    expect(layer.style.getPropertyValue("--tv-q-scale")).toBe("2");
    expect(localStorage.getItem(questionSizeStorageKey)).toBe("7");
  });
});

it("adds nothing when the layer root is missing", () => {
  const host = { current: document.createElement("div") };
  const { container } = render(<PanelLayoutControls host={host} scale={0.8} />);
  expect(container).toBeEmptyDOMElement();
  expect(host.current).toBeEmptyDOMElement();
});
