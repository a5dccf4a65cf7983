// The add-ons on the real presenter layer: they find its elements, sit where the layer expects
// them and drive the panel through its own buttons.

import { act, fireEvent, render, screen } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { RemoteState } from "../lab/labTypes";
import { AutoScroller } from "./AutoScroller";
import { PanelLayoutControls } from "./PanelLayoutControls";
import { PhoneRemote } from "./PhoneRemote";
import { PresenterLayer } from "./PresenterLayer";
import { PresenterPanel } from "./PresenterPanel";
import { toViewQuestions } from "./viewQuestions";
import { question, session, snapshot } from "./testing/snapshots";
import { readWidgetPos } from "./widgetPos";

beforeEach(() => localStorage.clear());
afterEach(() => {
  vi.useRealTimers();
  delete document.documentElement.dataset.tvDragging;
});

function renderLayer(extra: Parameters<typeof snapshot>[0] = {}) {
  const send = vi.fn();
  const ui = (snap: ReturnType<typeof snapshot>) => <PresenterLayer snapshot={snap} session={session} send={send} native={false} />;
  const rendered = render(ui(snapshot(extra)));
  const layer = document.querySelector<HTMLElement>(".tv-presenter")!;
  return { send, layer, update: (next: Parameters<typeof snapshot>[0]) => rendered.rerender(ui(snapshot(next))) };
}

it("puts the layout controls where the panel expects them", () => {
  const { layer } = renderLayer();
  const head = layer.querySelector(".tv-panel .tv-head")!;
  const close = head.querySelector(":scope > .tv-close")!;
  expect(close.nextElementSibling).toHaveClass("tv-swap");
  const tabs = layer.querySelector(".tv-panel .tv-tabs")!;
  expect([...tabs.children].map((el) => el.className)).toEqual(["tv-tab is-active", "tv-tab", "tv-textsize", "tv-autoscroll"]);
  expect(layer.querySelector(".tv-panel ~ .tv-resize")).not.toBeNull();
  expect(layer.style.getPropertyValue("--tv-panel-w")).toBe("440px");
});

it("never opens the real panel at the end of a card drag, and opens it on a plain click", () => {
  const { layer } = renderLayer();
  const card = layer.querySelector<HTMLElement>(".tv-widget")!;
  const pointer = (target: EventTarget, type: string, x: number, buttons = 1) =>
    act(() => {
      target.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, pointerId: 1, button: 0, buttons, screenX: x, screenY: 0 }));
    });
  pointer(card, "pointerdown", 100);
  pointer(window, "pointermove", 40);
  expect(document.documentElement.dataset.tvDragging).toBe("1");
  pointer(window, "pointerup", 40, 0);
  fireEvent.click(card);
  expect(layer.querySelector(".tv-panel")).toHaveClass("is-closed");
  expect(readWidgetPos()).not.toBeNull();
  fireEvent.click(card);
  expect(layer.querySelector(".tv-panel")).not.toHaveClass("is-closed");
});

it("marks the second open question answered for down, down, answer from the phone", () => {
  vi.useFakeTimers();
  const rows = [question("first", { minute: 1 }), question("second", { minute: 2 }), question("third", { minute: 3 })];
  const questions = toViewQuestions(rows);
  const onAnswer = vi.fn();
  // The real panel with the phone remote beside it, in the order the layer renders them.
  function Layer({ remote }: { remote: RemoteState }) {
    const host = useRef<HTMLDivElement>(null);
    return (
      <div ref={host} style={{ display: "contents" }}>
        <PresenterPanel code="ABC-123" joinUrl="https://s.test/s/ABC123" joinLabel="s.test/join" connected questions={questions} onAnswer={onAnswer} onReopen={() => undefined} onEndSession={() => undefined} />
        <PanelLayoutControls host={host} scale={0.8} />
        <AutoScroller host={host} />
        <PhoneRemote host={host} questions={questions} remote={remote} send={() => undefined} />
      </div>
    );
  }
  const idle: RemoteState = { url: null, creating: false, error: null, last: null };
  const { rerender } = render(<Layer remote={idle} />);
  const head = document.querySelector(".tv-panel .tv-head")!;
  const afterClose = [...head.children].slice([...head.children].findIndex((el) => el.classList.contains("tv-close")) + 1);
  expect(afterClose.map((el) => el.className)).toEqual(["tv-swap", "tv-remote-btn", "tv-remote-hint"]);

  const recent = (["down", "down", "answer"] as const).map((command, i) => ({ seq: i + 1, command }));
  rerender(<Layer remote={{ ...idle, last: recent[2], recent }} />);
  expect(document.querySelector(".tv-panel")).not.toHaveClass("is-closed");
  expect(screen.getByRole("button", { name: "Mark as answered: second" }).closest(".tv-msg")).toHaveClass("is-done");
  expect(document.querySelector(".tv-remote-selected")).toHaveTextContent("third");
  act(() => vi.advanceTimersByTime(700));
  expect(onAnswer).toHaveBeenCalledTimes(1);
  expect(onAnswer).toHaveBeenCalledWith(rows[1].id);
});
