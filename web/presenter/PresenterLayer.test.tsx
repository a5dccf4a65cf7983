import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LabCommand, Snapshot } from "../lab/labTypes";
import { PresenterLayer } from "./PresenterLayer";
import { overTheBridge, poll, question, session, snapshot } from "./testing/snapshots";
import { leaveCollapseMs, leaveDoneMs, leaveRecoverMs } from "./useLeaveAnimation";

// Counts how often a live row renders: each one draws exactly one check icon.
const renders = vi.hoisted(() => ({ check: 0 }));
vi.mock("../ui/icons", async (importOriginal) => {
  const icons = await importOriginal<typeof import("../ui/icons")>();
  return {
    ...icons,
    CheckIcon: (props: { size?: number }) => {
      renders.check += 1;
      return icons.CheckIcon(props);
    },
  };
});

function mount(snap: Snapshot, native = false) {
  const sent: LabCommand[] = [];
  const send = (command: LabCommand) => sent.push(command);
  const view = render(<PresenterLayer snapshot={snap} session={snap.session!} send={send} native={native} />);
  const rerender = (next: Snapshot) =>
    view.rerender(<PresenterLayer snapshot={next} session={next.session!} send={send} native={native} />);
  return { ...view, sent, rerender };
}

const layer = (container: HTMLElement) => container.querySelector<HTMLElement>(".tv-presenter")!;
const card = (container: HTMLElement) => container.querySelector<HTMLElement>(".tv-widget")!;
const panel = (container: HTMLElement) => container.querySelector<HTMLElement>(".tv-panel")!;
/** Lets the page run its next few animation frames. */
async function frames(n = 1) {
  for (let i = 0; i < n; i++) await act(() => new Promise((r) => requestAnimationFrame(() => r(undefined))));
}

const liveItems = (container: HTMLElement) => [...container.querySelectorAll<HTMLElement>(".tv-chat.is-live > .tv-msg")];

beforeEach(() => {
  renders.check = 0;
  localStorage.clear();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("PresenterLayer states", () => {
  it("with no questions: card without badge, tooltip shown, closed panel with empty lists", () => {
    const { container } = mount(snapshot());
    expect(card(container)).toHaveAttribute("aria-label", "0 open questions. Open the live questions");
    expect(container.querySelector(".tv-badge")).toBeNull();
    expect(container.querySelector(".tv-tooltip")).not.toHaveClass("is-hidden");
    expect(panel(container)).toHaveClass("is-closed");
    expect(panel(container)).toHaveAttribute("aria-hidden", "true");
    expect(container.querySelector(".tv-widget-code")).toHaveTextContent("ABC-123");
    expect(container.querySelector(".tv-join-url")).toHaveTextContent("or go to students.example.test/join");
    expect(container.querySelector(".tv-join-url")).toHaveAttribute("title", "https://students.example.test/s/ABC123");
    expect(container.querySelector(".tv-empty")).toHaveTextContent(
      "No open questions. New ones from the audience appear here live.",
    );
    fireEvent.click(screen.getByRole("tab", { name: /Answered/, hidden: true }));
    expect(container.querySelector(".tv-empty")).toHaveTextContent("Nothing answered yet.");
  });

  it("with one question counts it in the badge and keeps the plural label", () => {
    const { container } = mount(snapshot({ questions: [question("Is it on the test?")] }));
    expect(card(container)).toHaveAttribute("aria-label", "1 open questions. Open the live questions");
    expect(container.querySelector(".tv-badge")).toHaveTextContent("1");
    expect(liveItems(container)).toHaveLength(1);
  });

  it("with many questions lists open ones oldest first, answered apart, hidden nowhere", () => {
    const questions = [
      question("third", { minute: 30, votes_count: 2 }),
      question("first", { minute: 10 }),
      question("secret", { minute: 5, status: "hidden" }),
      question("done", { minute: 1, status: "answered", answered_at: "2026-03-02T08:40:00.000Z" }),
      question("second", { minute: 20 }),
    ];
    const { container } = mount(snapshot({ questions }));
    expect(container.querySelector(".tv-badge")).toHaveTextContent("3");
    const [liveTab, answeredTab] = screen.getAllByRole("tab", { hidden: true });
    expect(liveTab).toHaveTextContent("Live 3");
    expect(answeredTab).toHaveTextContent("Answered 1");
    expect(liveItems(container).map((el) => el.querySelector(".tv-msg-text")!.textContent)).toEqual([
      "first",
      "second",
      "third",
    ]);
    expect(container.textContent).not.toContain("secret");
    const third = liveItems(container)[2];
    expect(third.getAttribute("aria-label")).toMatch(/^\d\d:\d\d: third\. 2 votes$/);
    expect(within(third).getByLabelText("2 votes")).toHaveClass("tv-reaction");
    expect(liveItems(container)[0].querySelector(".tv-reaction")).toBeNull();
  });

  it("shows the status pill and the theme class from the snapshot", () => {
    const { container, rerender } = mount(snapshot({ realtimeStatus: "connecting", theme: "light" }));
    expect(layer(container)).toHaveClass("tv", "tv-presenter", "tv-light");
    const pills = container.querySelectorAll(".tv-status");
    expect(pills).toHaveLength(2);
    for (const pill of pills) {
      expect(pill).toHaveClass("is-offline");
      expect(pill).toHaveTextContent("Reconnecting…");
    }
    rerender(snapshot({ realtimeStatus: "live" }));
    expect(container.querySelector(".tv-status")).toHaveTextContent("Live now");
    expect(container.querySelector(".tv-status")).not.toHaveClass("is-offline");
  });

  it("renders a student's markup as text, not as elements", () => {
    const body = '<img src=x onerror="alert(1)"><b>bold</b>';
    const { container } = mount(snapshot({ questions: [question(body)] }));
    expect(container.querySelector(".tv-msg-text")!.textContent).toBe(body);
    expect(container.querySelector(".tv-msg img, .tv-msg b")).toBeNull();
  });
});

describe("panel", () => {
  it("opens from the card on the Live tab, hides card and tooltip, and closes back", () => {
    const { container } = mount(snapshot({ questions: [question("q")] }));
    fireEvent.click(card(container));
    fireEvent.click(screen.getByRole("tab", { name: /Answered/ }));
    fireEvent.click(container.querySelector(".tv-close")!);
    expect(panel(container)).toHaveClass("is-closed");
    expect(container.querySelector(".tv-tooltip")).toHaveClass("is-hidden");

    fireEvent.click(card(container));
    expect(panel(container)).not.toHaveClass("is-closed");
    expect(card(container)).toHaveClass("is-hidden");
    expect(card(container)).toHaveAttribute("tabindex", "-1");
    expect(screen.getAllByRole("tab")[0]).toHaveClass("is-active");
    expect(screen.getAllByRole("tab")[0]).toHaveAttribute("aria-selected", "true");
    expect(liveItems(container)).toHaveLength(1);
  });

  it("opens from the tooltip too", () => {
    const { container } = mount(snapshot());
    fireEvent.click(container.querySelector(".tv-tooltip")!);
    expect(panel(container)).not.toHaveClass("is-closed");
  });

  it("confirms the end: Cancel and the scrim keep the class; End sends once and closes dialog and panel", () => {
    const { container, sent } = mount(snapshot());
    fireEvent.click(card(container));
    fireEvent.click(container.querySelector(".tv-end")!);
    const dialog = screen.getByRole("alertdialog", { name: "End this session?" });
    expect(within(dialog).getByText("Cancel")).toHaveFocus();
    fireEvent.click(dialog);
    expect(screen.queryByRole("alertdialog")).not.toBeNull();
    fireEvent.click(container.querySelector(".tv-scrim")!);
    expect(screen.queryByRole("alertdialog")).toBeNull();

    fireEvent.click(container.querySelector(".tv-end")!);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("alertdialog")).toBeNull();

    fireEvent.click(container.querySelector(".tv-end")!);
    fireEvent.click(within(screen.getByRole("alertdialog")).getByText("End session"));
    expect(sent).toEqual([{ type: "end-session" }]);
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(panel(container)).toHaveClass("is-closed");
  });

  it("shows the join screen large, and Escape or the dimmed area closes only it", () => {
    const { container } = mount(snapshot());
    fireEvent.click(card(container));
    fireEvent.click(screen.getByLabelText("Show the QR code and join code full screen"));
    const join = screen.getByRole("dialog", { name: "Join the Q&A" });
    expect(within(join).getByText("ABC-123")).toHaveClass("tv-join-code");
    expect(join.querySelector(".tv-join-step strong")).toHaveTextContent("students.example.test/join");
    expect(screen.getByLabelText("Close the join screen")).toHaveFocus();
    fireEvent.click(join);
    expect(screen.queryByRole("dialog")).not.toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(panel(container)).not.toHaveClass("is-closed");

    fireEvent.click(screen.getByLabelText("Show the QR code and join code full screen"));
    fireEvent.click(container.querySelector(".tv-join-scrim")!);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("shows a reactions badge with the top three emoji and the total", () => {
    const q = question("reacted");
    const { container } = mount(
      snapshot({ questions: [q], reactions: { [q.id]: { like: 2, love: 2, laugh: 5, think: 1 } } }),
    );
    const badge = container.querySelector(".tv-rx")!;
    expect(badge.querySelector(".tv-rx-emoji")).toHaveTextContent("\u{1F602}\u{1F44D}\u2764\uFE0F");
    expect(badge).toHaveTextContent(/10$/);
  });
});

describe("leave animation", () => {
  it("confirms at once, collapses at 350 ms and sends one command at 650 ms", () => {
    vi.useFakeTimers();
    const q = question("answer me");
    const { container, sent } = mount(snapshot({ questions: [q] }));
    fireEvent.click(card(container));
    const item = liveItems(container)[0];
    const action = item.querySelector<HTMLButtonElement>(".tv-msg-action")!;
    fireEvent.click(action);
    expect(item).toHaveClass("is-done");
    expect(action).toHaveTextContent("Answered");
    fireEvent.click(action);
    act(() => vi.advanceTimersByTime(leaveDoneMs));
    expect(item).toHaveClass("is-leaving");
    expect(item.style.height).toBe("0px");
    expect(item.style.opacity).toBe("0");
    expect(sent).toEqual([]);
    act(() => vi.advanceTimersByTime(leaveCollapseMs));
    expect(sent).toEqual([{ type: "set-status", id: q.id, status: "answered" }]);
  });

  it("still sends after the teacher switched tabs mid-animation", () => {
    vi.useFakeTimers();
    const q = question("answer me", { status: "answered", answered_at: "2026-03-02T08:30:00.000Z" });
    const { container, sent } = mount(snapshot({ questions: [q] }));
    fireEvent.click(card(container));
    fireEvent.click(screen.getByRole("tab", { name: /Answered/ }));
    fireEvent.click(screen.getByLabelText(`Reopen: ${q.body}`));
    expect(screen.getByText("Reopened")).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(100));
    fireEvent.click(screen.getByRole("tab", { name: /Live/ }));
    act(() => vi.advanceTimersByTime(leaveDoneMs + leaveCollapseMs));
    expect(sent).toEqual([{ type: "set-status", id: q.id, status: "active" }]);
  });

  it("brings a refused question back whole, both when it left and when it never did", () => {
    vi.useFakeTimers();
    const q = question("refused");
    const base = snapshot({ questions: [q] });
    const { container, rerender } = mount(base);
    fireEvent.click(card(container));

    // The controller moves it at once, then rolls back when the backend refuses.
    fireEvent.click(liveItems(container)[0].querySelector(".tv-msg-action")!);
    act(() => vi.advanceTimersByTime(leaveDoneMs + leaveCollapseMs));
    rerender(overTheBridge({ ...base, questions: [{ ...q, status: "answered", answered_at: "2026-03-02T09:00:00.000Z" }] }));
    expect(liveItems(container)).toHaveLength(0);
    rerender(overTheBridge(base));
    let item = liveItems(container)[0];
    expect(item).not.toHaveClass("is-done");
    expect(item).not.toHaveClass("is-leaving");
    expect(item.style.height).toBe("");

    // No snapshot ever moved it (the command was lost): it opens up again instead of staying collapsed.
    fireEvent.click(item.querySelector(".tv-msg-action")!);
    act(() => vi.advanceTimersByTime(leaveDoneMs + leaveCollapseMs));
    expect(item.style.height).toBe("0px");
    act(() => vi.advanceTimersByTime(leaveRecoverMs));
    item = liveItems(container)[0];
    expect(item).not.toHaveClass("is-done");
    expect(item).not.toHaveClass("is-leaving");
    expect(item.style.height).toBe("");
    expect(item.querySelector(".tv-msg-action")).toHaveTextContent("Mark answered");
  });
});

describe("live list", () => {
  it("marks only newly arrived questions as entering, and a reopened one again", () => {
    const a = question("a", { minute: 1 });
    const b = question("b", { minute: 2 });
    const c = question("c", { minute: 3 });
    const { container, rerender } = mount(snapshot({ questions: [a, b] }));
    fireEvent.click(card(container));
    expect(container.querySelectorAll(".is-entering")).toHaveLength(0);
    rerender(overTheBridge(snapshot({ questions: [a, b, c] })));
    expect([...container.querySelectorAll(".is-entering")].map((el) => el.textContent)).toEqual([
      expect.stringContaining("c"),
    ]);
    rerender(overTheBridge(snapshot({ questions: [{ ...a, status: "answered" }, b, c] })));
    rerender(overTheBridge(snapshot({ questions: [a, b, c] })));
    expect(container.querySelector(".is-entering .tv-msg-text")).toHaveTextContent("a");
  });

  it("opens at the newest question and follows new ones only when the teacher is near the end", async () => {
    const sizes = { scrollHeight: 2000, clientHeight: 500 };
    const spies = (["scrollHeight", "clientHeight"] as const).map((name) =>
      vi.spyOn(HTMLElement.prototype, name, "get").mockImplementation(() => sizes[name]),
    );
    try {
      const a = question("a", { minute: 1 });
      const { container, rerender } = mount(snapshot({ questions: [a] }));
      const list = container.querySelector<HTMLElement>(".tv-chat.is-live")!;
      await act(() => new Promise((r) => requestAnimationFrame(() => r(undefined))));
      expect(list.scrollTop).toBe(2000);

      // Near the end (less than 200 px below the view): the list follows.
      list.scrollTop = 1450;
      sizes.scrollHeight = 2100;
      rerender(overTheBridge(snapshot({ questions: [a, question("b", { minute: 2 })] })));
      await act(() => new Promise((r) => requestAnimationFrame(() => r(undefined))));
      expect(list.scrollTop).toBe(2100);

      // Scrolled up further than that: it stays where the teacher is reading.
      list.scrollTop = 200;
      sizes.scrollHeight = 2200;
      rerender(overTheBridge(snapshot({ questions: [a, question("c", { minute: 3 })] })));
      await act(() => new Promise((r) => requestAnimationFrame(() => r(undefined))));
      expect(list.scrollTop).toBe(200);
    } finally {
      for (const spy of spies) spy.mockRestore();
    }
  });

  it("builds a long list a part per frame, oldest first, and shows it only when whole and at its end", async () => {
    const spy = vi.spyOn(HTMLElement.prototype, "scrollHeight", "get").mockImplementation(() => 9000);
    try {
      const many = Array.from({ length: 250 }, (_, i) => question(`long ${i}`, { minute: i }));
      const { container, rerender } = mount(snapshot({ questions: many }));
      const list = container.querySelector<HTMLElement>(".tv-chat.is-live")!;
      const texts = () => liveItems(container).map((el) => el.querySelector(".tv-msg-text")!.textContent);
      expect(texts()).toEqual(many.slice(0, 100).map((q) => q.body));
      expect(list.style.visibility).toBe("hidden");

      // A snapshot while it builds changes nothing of the order.
      const more = [...many, question("arrived while building", { minute: 999 })];
      rerender(overTheBridge(snapshot({ questions: more })));
      await frames(1);
      expect(texts()).toEqual(more.slice(0, 200).map((q) => q.body));

      await frames(3);
      expect(texts()).toEqual(more.map((q) => q.body));
      expect(list.style.visibility).toBe("");
      expect(list.scrollTop).toBe(9000);
    } finally {
      spy.mockRestore();
    }
  });

  it("re-renders only the rows that changed when a whole new snapshot arrives", async () => {
    const many = Array.from({ length: 500 }, (_, i) => question(`question ${i}`, { minute: i }));
    const { container, rerender } = mount(snapshot({ questions: many }));
    fireEvent.click(card(container));
    await frames(6);
    expect(liveItems(container)).toHaveLength(500);
    const firstRow = liveItems(container)[0];

    renders.check = 0;
    rerender(overTheBridge(snapshot({ questions: many })));
    expect(renders.check).toBe(0);

    const changed = many.map((q, i) => (i === 7 ? { ...q, votes_count: 4 } : q));
    const reactions = { [many[9].id]: { like: 1 } };
    rerender(overTheBridge(snapshot({ questions: changed, reactions })));
    expect(renders.check).toBe(2);
    expect(liveItems(container)[0]).toBe(firstRow);
  });
});

describe("poll card", () => {
  const slot = (container: HTMLElement) => container.querySelector(".tv-pp-slot");

  it("sits between the head and the tabs and opens the closed panel once for a new poll", async () => {
    const { container, rerender } = mount(snapshot());
    await act(async () => {});
    expect(slot(container)!.previousElementSibling).toHaveClass("tv-head");
    expect(slot(container)!.nextElementSibling).toHaveClass("tv-tabs");
    expect(slot(container)!.childElementCount).toBe(0);

    rerender(snapshot({ poll: { poll: poll(), busy: false, error: null } }));
    await act(async () => {});
    expect(panel(container)).not.toHaveClass("is-closed");
    const card = screen.getByRole("region", { name: "Poll" });
    expect(card).toHaveClass("tv-pp");
    expect(card.querySelector(".tv-pp-tag")).toHaveTextContent("Live poll");
    expect(card.querySelector(".tv-pp-total")).toHaveTextContent("8 votes");
    expect([...card.querySelectorAll(".tv-pp-num")].map((el) => el.textContent)).toEqual(["38%", "63%", "0%"]);
    expect((card.querySelector(".tv-pp-fill") as HTMLElement).style.width).toBe("38%");
    expect(card.querySelector(".is-top")).toBeNull();
    expect(card.querySelector(".tv-pp-hint")).toHaveTextContent("Vote on your phone — the results update live.");

    // Closing the panel during the poll keeps it closed through later vote updates.
    fireEvent.click(container.querySelector(".tv-head > .tv-close")!);
    rerender(snapshot({ poll: { poll: poll({ counts: [4, 5, 0], total: 9 }), busy: false, error: null } }));
    await act(async () => {});
    expect(panel(container)).toHaveClass("is-closed");
  });

  it("closes through a command, shows winners on ties and hides on request until the next poll", async () => {
    const open = snapshot({ poll: { poll: poll({ counts: [2, 2, 1], total: 5 }), busy: false, error: null } });
    const { container, rerender, sent } = mount(open);
    await act(async () => {});
    // A poll already running when the layer mounts does not open the panel by itself.
    expect(panel(container)).toHaveClass("is-closed");
    fireEvent.click(screen.getByText("Close poll"));
    expect(sent).toEqual([{ type: "close-poll" }]);

    rerender(snapshot({ poll: { poll: poll({ counts: [2, 2, 1], total: 5 }), busy: true, error: null } }));
    expect(screen.getByText("Close poll")).toBeDisabled();
    rerender(snapshot({ poll: { poll: poll({ counts: [2, 2, 1], total: 5 }), busy: false, error: "No connection." } }));
    expect(container.querySelector(".tv-pp-error")).toHaveTextContent("No connection.");

    rerender(snapshot({ poll: { poll: poll({ status: "closed", counts: [2, 2, 1], total: 5 }), busy: false, error: null } }));
    const card = screen.getByRole("region", { name: "Poll", hidden: true });
    expect(card).toHaveClass("is-closed");
    expect(card.querySelector(".tv-pp-tag")).toHaveTextContent("Poll closed");
    expect([...card.querySelectorAll(".tv-pp-bar")].map((el) => el.classList.contains("is-top"))).toEqual([
      true,
      true,
      false,
    ]);
    fireEvent.click(screen.getByText("Hide"));
    expect(container.querySelector(".tv-pp")).toBeNull();

    rerender(snapshot({ poll: { poll: poll({ id: "p-2", total: 1, counts: [1, 0, 0] }), busy: false, error: null } }));
    await act(async () => {});
    expect(screen.getByRole("region", { name: "Poll" }).querySelector(".tv-pp-total")).toHaveTextContent("1 vote");
  });

  it("does not show a poll that was already closed when the layer mounted", async () => {
    const { container } = mount(snapshot({ poll: { poll: poll({ status: "closed" }), busy: false, error: null } }));
    await act(async () => {});
    expect(container.querySelector(".tv-pp")).toBeNull();
    expect(panel(container)).toHaveClass("is-closed");
  });
});

describe("close menu", () => {
  it("exists only in the desktop shell", async () => {
    const { container } = mount(snapshot(), false);
    await act(async () => {});
    expect(container.querySelector(".tv-close-pop")).toBeNull();
  });

  it("hides the panel, and ends and quits only on a second click within 4 s", async () => {
    vi.useFakeTimers();
    const { container, sent } = mount(snapshot(), true);
    await act(async () => {});
    const pop = container.querySelector(".tv-head > .tv-close ~ .tv-close-pop")!;
    expect(pop).not.toBeNull();
    fireEvent.click(card(container));
    fireEvent.click(within(pop as HTMLElement).getByText("Hide the panel"));
    expect(panel(container)).toHaveClass("is-closed");

    const danger = pop.querySelector<HTMLElement>(".is-danger")!;
    fireEvent.click(danger);
    expect(danger).toHaveClass("is-armed");
    expect(danger).toHaveTextContent("Click again to confirm");
    expect(sent).toEqual([]);
    act(() => vi.advanceTimersByTime(4000));
    expect(danger).not.toHaveClass("is-armed");
    fireEvent.click(danger);
    fireEvent.click(danger);
    expect(sent).toEqual([{ type: "end-and-quit" }]);
    fireEvent.mouseLeave(pop);
    expect(danger).toHaveTextContent("End session and quit");
  });
});

it("uses the session it is given for the code and links", () => {
  const other = { ...session, code: "LONGER7" };
  const snap = snapshot({ session: other });
  render(<PresenterLayer snapshot={snap} session={other} send={() => undefined} native={false} />);
  expect(document.querySelector(".tv-widget-code")).toHaveTextContent("LONGER7");
});
