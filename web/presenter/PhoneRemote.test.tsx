import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { LabCommand, LastRemoteCommand, RemoteState } from "../lab/labTypes";
import type { RemoteCommand } from "../lib/types";
import { autoScrollPauseEvent } from "./AutoScroller";
import { TestLayer, type TestQuestion } from "./controlsTestLayer";
import { openPhoneRemote, PhoneRemote, remoteHintStorageKey } from "./PhoneRemote";
import type { ViewQuestion } from "./viewQuestions";

const view = (id: string, createdAt: number, status: "open" | "answered" = "open"): ViewQuestion => ({
  id,
  text: `question ${id}`,
  createdAt,
  votes: 0,
  status,
});
// Listed out of time order on purpose: the remote walks them oldest first, like the Live list.
const three = [view("b", 20), view("a", 10), view("x", 5, "answered"), view("c", 30)];

const idle: RemoteState = { url: null, creating: false, error: null, last: null };

function remoteAfter(commands: RemoteCommand[], from = 1): RemoteState {
  const recent: LastRemoteCommand[] = commands.map((command, i) => ({ seq: from + i, command }));
  return { ...idle, url: "https://student.test/r/abc", last: recent[recent.length - 1] ?? null, recent };
}

function setup(questions: ViewQuestion[] = three, remote: RemoteState = idle) {
  const onAnswer = vi.fn();
  const send = vi.fn<(command: LabCommand) => void>();
  const pauses = vi.fn();
  const ui = (q: ViewQuestion[], r: RemoteState) => (
    <TestLayer
      questions={q as TestQuestion[]}
      onAnswer={onAnswer}
      addons={(host) => <PhoneRemote host={host} questions={q} remote={r} send={send} />}
    />
  );
  const rendered = render(ui(questions, remote));
  const layer = screen.getByTestId("layer");
  layer.addEventListener(autoScrollPauseEvent, pauses);
  const panel = layer.querySelector(".tv-panel")!;
  return {
    layer,
    onAnswer,
    send,
    pauses,
    panelOpen: () => !panel.classList.contains("is-closed"),
    selected: () => [...layer.querySelectorAll(".tv-remote-selected")].map((el) => (el as HTMLElement).dataset.id),
    update: (r: RemoteState, q: ViewQuestion[] = questions) => rendered.rerender(ui(q, r)),
  };
}

beforeEach(() => localStorage.clear());

describe("remote commands", () => {
  it.each<[RemoteCommand[], string[]]>([
    [["up"], ["c"]],
    [["down"], ["a"]],
    [["down", "down"], ["b"]],
    [["up", "up", "up", "up"], ["a"]], // stays on the oldest
    [["down", "down", "down", "down"], ["c"]], // stays on the newest
    [["down", "up"], ["a"]],
  ])("%j selects %j and opens the panel on the Live list", (commands, marked) => {
    const t = setup();
    t.update(remoteAfter(commands));
    expect(t.panelOpen()).toBe(true);
    expect(t.selected()).toEqual(marked);
    expect(t.pauses).toHaveBeenCalledTimes(commands.length);
  });

  it("brings the Live tab forward when the panel shows the Answered tab", () => {
    const t = setup();
    fireEvent.click(t.layer.querySelector(".tv-widget")!);
    fireEvent.click(screen.getByRole("button", { name: "Answered" }));
    t.update(remoteAfter(["down"]));
    expect(screen.getByRole("button", { name: "Live" })).toHaveClass("is-active");
    expect(t.selected()).toEqual(["a"]);
  });

  it("answers the selected question and moves to the next newer one, else the older one, else none", () => {
    const t = setup();
    t.update(remoteAfter(["up", "answer"]));
    expect(t.onAnswer).toHaveBeenCalledWith("c");
    // The snapshot that moves "c" to the Answered list arrives later.
    const answeredC = [view("b", 20), view("a", 10), view("c", 30, "answered")];
    t.update(remoteAfter(["up", "answer"]), answeredC);
    expect(t.selected()).toEqual(["b"]);

    t.update(remoteAfter(["up", "answer", "down", "answer"]), answeredC);
    // "b" was already the newest open one: the selection stays, and answering it goes back to "a".
    expect(t.onAnswer).toHaveBeenLastCalledWith("b");
    expect(t.selected()).toEqual(["a"]);
  });

  it("leaves no selection after answering the only open question", () => {
    const t = setup([view("a", 10)]);
    t.update(remoteAfter(["down", "answer"]));
    expect(t.onAnswer).toHaveBeenCalledWith("a");
    expect(t.selected()).toEqual([]);
    t.update(remoteAfter(["down", "answer", "answer"]));
    expect(t.onAnswer).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["the panel is closed", (t: ReturnType<typeof setup>) => t.update(remoteAfter(["down", "close", "answer"]))],
    ["nothing is selected", (t: ReturnType<typeof setup>) => t.update(remoteAfter(["open", "answer"]))],
  ])("does nothing but pause for answer while %s", (_, act) => {
    const t = setup();
    act(t);
    expect(t.onAnswer).not.toHaveBeenCalled();
    expect(t.pauses).toHaveBeenCalledTimes(2);
  });

  it("closes the dialog and the panel on close, without pausing auto-scroll", () => {
    const t = setup();
    t.update(remoteAfter(["open"]));
    fireEvent.click(screen.getByRole("button", { name: "Phone remote" }));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    t.update(remoteAfter(["open", "close"]));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(t.panelOpen()).toBe(false);
    expect(t.pauses).toHaveBeenCalledTimes(1);
  });

  it("runs every command of a burst once, in order, even when they all arrive in one render", () => {
    const t = setup();
    // One snapshot carries three commands the panel has not seen: down, down, answer.
    t.update(remoteAfter(["down", "down", "answer"]));
    expect(t.panelOpen()).toBe(true);
    expect(t.onAnswer).toHaveBeenCalledTimes(1);
    expect(t.onAnswer).toHaveBeenCalledWith("b");
    expect(t.selected()).toEqual(["c"]);
    // The same state again, or a new object with the same commands, runs nothing twice.
    t.update(remoteAfter(["down", "down", "answer"]));
    expect(t.onAnswer).toHaveBeenCalledTimes(1);
    expect(t.pauses).toHaveBeenCalledTimes(3);
  });

  it("runs a command given only as the last one", () => {
    const t = setup();
    t.update({ ...idle, last: { seq: 1, command: "down" } });
    t.update({ ...idle, last: { seq: 2, command: "down" } });
    expect(t.selected()).toEqual(["b"]);
  });

  it("never replays commands received before the layer mounted; the next one runs", () => {
    const before = remoteAfter(["down", "down"]);
    const t = setup(three, before);
    expect(t.panelOpen()).toBe(false);
    expect(t.selected()).toEqual([]);
    t.update(remoteAfter(["down", "down", "up"]));
    expect(t.selected()).toEqual(["c"]);
  });

  it("drops the selection of a question answered elsewhere, and up starts again from the newest", () => {
    const t = setup();
    t.update(remoteAfter(["down", "down"]));
    expect(t.selected()).toEqual(["b"]);
    const bAnswered = [view("b", 20, "answered"), view("a", 10), view("c", 30)];
    t.update(remoteAfter(["down", "down"]), bAnswered);
    expect(t.selected()).toEqual([]);
    t.update(remoteAfter(["down", "down", "up"]), bAnswered);
    expect(t.selected()).toEqual(["c"]);
  });

  it("marks the selection again when the Live list is built anew", async () => {
    const t = setup();
    t.update(remoteAfter(["down"]));
    fireEvent.click(screen.getByRole("button", { name: "Answered" }));
    expect(t.selected()).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "Live" }));
    // The new list's elements are seen by the layer's mutation observer.
    await act(async () => undefined);
    expect(t.selected()).toEqual(["a"]);
  });
});

describe("dialog", () => {
  it("asks for a link once when opened without one, and not again while it is being made", () => {
    const t = setup();
    fireEvent.click(screen.getByRole("button", { name: "Phone remote" }));
    expect(t.send).toHaveBeenCalledTimes(1);
    expect(t.send).toHaveBeenCalledWith({ type: "create-remote" });
    expect(screen.getByText("Creating the remote…")).toBeInTheDocument();
    t.update({ ...idle, creating: true });
    expect(screen.getByRole("button", { name: "New code" })).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    fireEvent.click(screen.getByRole("button", { name: "Phone remote" }));
    expect(t.send).toHaveBeenCalledTimes(1);
  });

  it("shows a failure in place of the code and offers to try again", () => {
    const t = setup();
    t.update({ ...idle, error: "Could not create the remote. No connection." });
    act(() => openPhoneRemote());
    expect(t.send).not.toHaveBeenCalled();
    expect(screen.getByText("Could not create the remote. No connection.")).toHaveClass("tv-remote-wait");
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(t.send).toHaveBeenCalledWith({ type: "create-remote" });
  });

  it("keeps the old code visible when a new one fails", () => {
    const t = setup();
    t.update({ ...idle, url: "https://student.test/r/abc", error: "Could not create the remote. Try later." });
    act(() => openPhoneRemote());
    expect(screen.getByRole("dialog").querySelector(".tv-qr-tile")).not.toBeNull();
    expect(screen.getByRole("button", { name: "Try again" })).toBeEnabled();
  });

  it.each([
    ["Done", () => fireEvent.click(screen.getByRole("button", { name: "Done" }))],
    ["Escape", () => fireEvent.keyDown(document.body, { key: "Escape" })],
    ["a click on the scrim", () => fireEvent.click(document.querySelector(".tv-scrim")!)],
  ])("closes on %s, but not on a click inside it", (_, close) => {
    setup(three, { ...idle, url: "https://student.test/r/abc" });
    act(() => openPhoneRemote());
    expect(screen.getByRole("button", { name: "Done" })).toHaveFocus();
    fireEvent.click(screen.getByRole("heading", { name: "Phone remote" }));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    close();
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("tip", () => {
  it("shows until it is closed, and stays hidden at the next class", () => {
    setup();
    const tip = screen.getByRole("note");
    expect(tip).toHaveTextContent("New: use your phone as a remote");
    fireEvent.click(screen.getByRole("button", { name: "Hide this tip" }));
    expect(screen.queryByRole("note")).toBeNull();
    expect(localStorage.getItem(remoteHintStorageKey)).toBe("1");
  });

  it("opens the dialog from its text and goes away for good", () => {
    setup();
    fireEvent.click(screen.getByRole("button", { name: "New: use your phone as a remote" }));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(screen.queryByRole("note")).toBeNull();
    expect(localStorage.getItem(remoteHintStorageKey)).toBe("1");
  });

  it("goes away once a phone has sent a command, also one from before the layer mounted", () => {
    setup(three, remoteAfter(["down"]));
    expect(screen.queryByRole("note")).toBeNull();
    expect(localStorage.getItem(remoteHintStorageKey)).toBe("1");
  });

  it("counts as not seen when the storage throws", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    setup();
    expect(screen.getByRole("note")).toBeInTheDocument();
    vi.restoreAllMocks();
  });
});
