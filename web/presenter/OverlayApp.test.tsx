import { act, render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { Snapshot } from "../lab/labTypes";
import { OverlayRoot, type OverlayEvents } from "./OverlayApp";
import type { OverlayWindow } from "./overlayWindow";
import { overTheBridge, question, snapshot } from "./testing/snapshots";

function fakeEvents() {
  const log: string[] = [];
  let deliver: ((event: { payload: unknown }) => void) | undefined;
  let register!: () => void;
  const events: OverlayEvents = {
    listen: (event, handler) =>
      new Promise((resolve) => {
        register = () => {
          log.push(`listen ${event}`);
          deliver = handler;
          resolve(() => {
            log.push(`unlisten ${event}`);
            deliver = undefined;
          });
        };
      }),
    emitTo: async (label, event, payload) => {
      log.push(`emit ${label} ${event} ${JSON.stringify(payload)}`);
    },
  };
  return {
    events,
    log,
    register: () => register(),
    state: (snap: Snapshot) => act(() => deliver?.({ payload: overTheBridge(snap) })),
  };
}

function fakeOverlay() {
  const calls: string[] = [];
  const overlay = {
    showLayerWindow: async () => void calls.push("show"),
    hideLayerWindow: async () => void calls.push("hide"),
  } as unknown as OverlayWindow;
  return { overlay, calls };
}

describe("OverlayRoot", () => {
  it("announces itself only once its listener exists, and stops listening on unmount", async () => {
    const { events, log, register } = fakeEvents();
    const { overlay } = fakeOverlay();
    const view = render(<OverlayRoot events={events} overlay={overlay} native={false} />);
    await act(async () => {});
    expect(log).toEqual([]);
    await act(async () => register());
    expect(log).toEqual(["listen lab:state", 'emit control lab:command {"type":"overlay-ready"}']);
    view.unmount();
    await act(async () => {});
    expect(log.at(-1)).toBe("unlisten lab:state");
  });

  it("hides at start, shows once while wanted, and keeps the layer while hidden", async () => {
    const { events, register, state } = fakeEvents();
    const { overlay, calls } = fakeOverlay();
    const { container } = render(<OverlayRoot events={events} overlay={overlay} native={false} />);
    await act(async () => register());
    expect(calls).toEqual(["hide"]);
    expect(container.innerHTML).toBe("");

    state(snapshot({ session: null }));
    expect(container.innerHTML).toBe("");

    state(snapshot({ questions: [question("first")] }));
    state(snapshot({ questions: [question("first"), question("second")] }));
    expect(calls).toEqual(["hide", "show"]);
    expect(container.querySelector(".tv-badge")).toHaveTextContent("2");

    // Opened panel survives a hide and a show.
    act(() => container.querySelector<HTMLElement>(".tv-widget")!.click());
    state(snapshot({ overlayVisible: false }));
    expect(calls).toEqual(["hide", "show", "hide"]);
    state(snapshot({ overlayVisible: true }));
    expect(container.querySelector(".tv-panel")).not.toHaveClass("is-closed");

    state(snapshot({ session: null }));
    expect(container.innerHTML).toBe("");
    expect(calls.at(-1)).toBe("hide");
  });

  it("sends the layer's commands to the control window", async () => {
    const { events, log, register, state } = fakeEvents();
    const { overlay } = fakeOverlay();
    const { container } = render(<OverlayRoot events={events} overlay={overlay} native={false} />);
    await act(async () => register());
    state(snapshot());
    act(() => container.querySelector<HTMLElement>(".tv-widget")!.click());
    act(() => container.querySelector<HTMLElement>(".tv-end")!.click());
    act(() => container.querySelector<HTMLElement>(".tv-btn.is-danger")!.click());
    expect(log.at(-1)).toBe('emit control lab:command {"type":"end-session"}');
  });
});
