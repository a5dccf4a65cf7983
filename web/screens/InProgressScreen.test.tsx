import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../lab/testing/fakeBackend";
import type { Lab, RemoteState, Snapshot } from "../lab/labTypes";
import { InProgressScreen, type InProgressScreenProps } from "./InProgressScreen";
import { RemoteCard } from "./RemoteCard";
import { questionRow, sessionRow, stubLab } from "./testing/stubLab";

const running = sessionRow("s1");

function renderScreen(snapshot: Partial<Snapshot> = {}, members: Partial<Lab> = {}, props: Partial<InProgressScreenProps> = {}) {
  const lab = stubLab({ session: running, ...snapshot }, members);
  const callbacks = { onShow: vi.fn(), onStay: vi.fn(), onQuit: vi.fn(), onEndAndQuit: vi.fn() };
  const view = render(<InProgressScreen lab={lab} session={running} tip="the tip" closing={false} {...callbacks} {...props} />);
  return { ...view, lab, ...callbacks };
}

const endButton = () => document.querySelector(".tv-ip-end") as HTMLButtonElement;

afterEach(() => vi.useRealTimers());

describe("InProgressScreen", () => {
  it("shows where and how students join, in the theme of the snapshot", () => {
    const { container } = renderScreen({ theme: "light", studentWebUrl: "https://students.example.org/" });
    expect(container.firstElementChild).toHaveClass("tv", "tv-pstart", "tv-light");
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Class in progress.");
    const sub = container.querySelector(".tv-pstart-sub")!;
    expect([...sub.querySelectorAll("b")].map((b) => b.textContent)).toEqual(["students.example.org/join", "ABC-123"]);
    expect(sub.textContent).toBe("Students join at students.example.org/join with the code ABC-123.0 open questions.");
    expect(sub.querySelector("br")).not.toBeNull();
    expect(container.querySelector(".tv-pstart-tip")).toHaveTextContent("the tip");
    expect(container.querySelector(".tv-ip-scrim")).toBeNull();
  });

  it.each([
    ["none", [], "0 open questions."],
    ["one open among answered and hidden", [questionRow("a"), questionRow("b", "answered"), questionRow("c", "hidden")], "1 open question."],
    ["two open", [questionRow("a"), questionRow("b")], "2 open questions."],
  ])("counts open questions: %s", (_, questions, text) => {
    const { container } = renderScreen({ questions });
    expect(container.querySelector(".tv-pstart-sub")!.textContent!.endsWith(text)).toBe(true);
  });

  it("shows the controller's error as a line that a click dismisses", () => {
    const { lab } = renderScreen({ error: "This session has ended." });
    const line = screen.getByRole("button", { name: "This session has ended." });
    expect(line).toHaveClass("tv-pstart-error");
    fireEvent.click(line);
    expect(lab.dismissError).toHaveBeenCalledTimes(1);
  });

  it("brings the Q&A back with the halo button", () => {
    const { onShow } = renderScreen();
    const show = screen.getByRole("button", { name: "Show the Q&A" });
    expect(show).toHaveAttribute("type", "button");
    fireEvent.click(show);
    expect(onShow).toHaveBeenCalledTimes(1);
  });

  it("ends only on a second click, and disarms by itself 4 seconds after the first", () => {
    vi.useFakeTimers();
    const { lab } = renderScreen();
    fireEvent.click(endButton());
    expect(endButton()).toHaveTextContent("Click again to end the session");
    expect(endButton()).toHaveClass("is-armed");
    act(() => vi.advanceTimersByTime(3999));
    expect(endButton()).toHaveClass("is-armed");
    act(() => vi.advanceTimersByTime(1));
    expect(endButton()).toHaveTextContent("End session");
    expect(endButton()).not.toHaveClass("is-armed");
    expect(lab.endSession).not.toHaveBeenCalled();

    fireEvent.click(endButton());
    act(() => vi.advanceTimersByTime(2000));
    fireEvent.click(endButton());
    expect(lab.endSession).toHaveBeenCalledTimes(1);
  });

  it("shows that the end is running and sends it only once", async () => {
    const answer = deferred<boolean>();
    const { lab } = renderScreen({}, { endSession: vi.fn(() => answer.promise) });
    fireEvent.click(endButton());
    fireEvent.click(endButton());
    fireEvent.click(endButton());
    expect(endButton()).toHaveTextContent("Ending…");
    expect(endButton()).toBeDisabled();
    expect(lab.endSession).toHaveBeenCalledTimes(1);
    // A refused end leaves the button ready for another try.
    await act(async () => answer.resolve(false));
    expect(endButton()).toBeEnabled();
  });
});

describe("the quit dialog", () => {
  it("asks with three choices, the first one focused, and has no other way out", () => {
    const { container, onStay, onQuit, onEndAndQuit } = renderScreen({}, {}, { closing: true });
    const dialog = screen.getByRole("dialog", { name: "A class is in progress" });
    expect(dialog).toHaveAttribute("aria-modal", "true");
    expect(dialog).toHaveClass("tv-ip-dialog");
    expect(dialog.closest(".tv-ip-scrim")).not.toBeNull();
    const buttons = [...dialog.querySelectorAll("button")];
    expect(buttons.map((button) => [button.textContent, button.className])).toEqual([
      ["Stay in Tavrolin", "tv-ip-btn is-primary"],
      ["Quit and keep the class open", "tv-ip-btn"],
      ["End the session and quit", "tv-ip-btn is-danger"],
    ]);
    expect(document.activeElement).toBe(buttons[0]);

    fireEvent.keyDown(dialog, { key: "Escape" });
    fireEvent.click(container.querySelector(".tv-ip-scrim")!);
    expect([onStay, onQuit, onEndAndQuit].map((callback) => callback.mock.calls.length)).toEqual([0, 0, 0]);

    buttons.forEach((button) => fireEvent.click(button));
    expect([onStay, onQuit, onEndAndQuit].map((callback) => callback.mock.calls.length)).toEqual([1, 1, 1]);
  });

  it("waits for the end with its own choice disabled and the other two open, and ends only once", async () => {
    const answer = deferred<void>();
    const onEndAndQuit = vi.fn(() => answer.promise);
    renderScreen({}, {}, { closing: true, onEndAndQuit });
    fireEvent.click(screen.getByRole("button", { name: "End the session and quit" }));
    const dialog = screen.getByRole("dialog");
    const ending = within(dialog).getByRole("button", { name: "Ending…" });
    fireEvent.click(ending);
    expect(onEndAndQuit).toHaveBeenCalledTimes(1);
    expect(ending).toBeDisabled();
    expect(within(dialog).getByRole("button", { name: "Stay in Tavrolin" })).toBeEnabled();
    expect(within(dialog).getByRole("button", { name: "Quit and keep the class open" })).toBeEnabled();
    // The screen's own end button waits for the same call.
    expect(endButton()).toBeDisabled();
    await act(async () => answer.resolve());
  });
});

describe("RemoteCard", () => {
  function renderCard(remote: Partial<RemoteState>) {
    const lab = stubLab({ session: running, remote: { url: null, creating: false, error: null, last: null, ...remote } });
    const view = render(<RemoteCard lab={lab} />);
    return { ...view, lab };
  }

  it.each([
    ["no link yet", {}, "tv-ip-remote-btn", "Show the remote QR code", false],
    ["a request running", { creating: true }, "tv-ip-remote-btn", "Creating…", true],
    ["a failed request", { error: "Could not create the remote. No connection. Check your network." }, "tv-ip-remote-btn", "Try again", false],
    ["a link", { url: "https://students.example.org/r/abc" }, "tv-ip-remote-link", "New code (disconnects the old phone)", false],
    ["a link being replaced", { url: "https://students.example.org/r/abc", creating: true }, "tv-ip-remote-link", "New code (disconnects the old phone)", true],
    [
      "a link whose replacement failed",
      { url: "https://students.example.org/r/abc", error: "Could not create the remote. No connection. Check your network." },
      "tv-ip-remote-link",
      "New code (disconnects the old phone)",
      false,
    ],
  ] as const)("with %s offers one button", (_, remote, className, text, disabled) => {
    const { container, lab } = renderCard(remote);
    const buttons = container.querySelectorAll("button");
    expect(buttons).toHaveLength(1);
    expect(buttons[0]).toHaveClass(className);
    expect(buttons[0]).toHaveTextContent(text);
    expect(buttons[0].disabled).toBe(disabled);
    expect(container.querySelector(".tv-ip-remote-qr") !== null).toBe("url" in remote);
    expect(container.querySelector(".tv-ip-remote-icon svg") !== null).toBe(!("url" in remote));
    const error = container.querySelector(".tv-ip-remote-error");
    expect(error?.textContent ?? null).toBe("error" in remote ? remote.error : null);
    fireEvent.click(buttons[0]);
    expect(lab.dispatch).toHaveBeenCalledTimes(disabled ? 0 : 1);
    if (!disabled) expect(lab.dispatch).toHaveBeenCalledWith({ type: "create-remote" });
  });

  it("draws the QR code of the link at 132 px and the phone at 18 × 22", () => {
    const { container, unmount } = renderCard({ url: "https://students.example.org/r/abc" });
    const qr = container.querySelector(".tv-ip-remote-qr [role=img]") as HTMLElement;
    expect(qr).toHaveAttribute("aria-label", "QR code for https://students.example.org/r/abc");
    expect(qr.style.width).toBe("132px");
    unmount();
    const phone = renderCard({}).container.querySelector(".tv-ip-remote-icon svg")!;
    expect([phone.getAttribute("width"), phone.getAttribute("height")]).toEqual(["18", "22"]);
  });
});
