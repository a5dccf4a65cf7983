import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend, deferred, fail, ok, settle, type Answer } from "../lab/testing/fakeBackend";
import { fakeShell } from "../lab/testing/fakeShell";
import { useLabModel } from "../lab/useLabModel";
import { answerBoundMs } from "../lib/backendCalls";
import { noConnectionMessage } from "../lib/errors";
import { questionRow, sessionRow, studentSite } from "./testing/stubLab";

// The shell as the control window sees it: one log of window operations and commands in call order.
const shell = vi.hoisted(() => {
  const handlers = new Map<string, (event: { payload: unknown }) => void>();
  const calls: string[] = [];
  const record = (name: string) => () => {
    calls.push(name);
    return Promise.resolve();
  };
  return {
    handlers,
    calls,
    unlisten: vi.fn(),
    invoke: vi.fn((command: string) => {
      calls.push(command);
      return Promise.resolve(null);
    }),
    listen: vi.fn(),
    window: { label: "control", minimize: record("minimize"), unminimize: record("unminimize"), setFocus: record("set_focus") },
  };
});
vi.mock("../lib/shell", () => ({ invoke: shell.invoke, listen: shell.listen, currentWindow: () => shell.window }));

// The real controller over a stand-in backend, so that the screens follow what the model really does.
const model = vi.hoisted(() => ({ backend: undefined as unknown as FakeBackend }));
vi.mock("../lab/useLabController", () => ({
  useLabController: () => useLabModel(model.backend.client, studentSite, fakeShell(false)),
}));

import { ControlApp } from "./ControlApp";
import DefaultControlApp from "./ControlApp";

function requestClose() {
  act(() => shell.handlers.get("close-requested")!({ payload: null }));
}

async function renderApp() {
  const view = render(<ControlApp />);
  await act(settle);
  return view;
}

async function startFromStartScreen() {
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name: "Start class" }));
    await settle();
  });
}

/** A class in progress, the close dialog asked for, and "End the session and quit" chosen in it. */
async function endAndQuitFromDialog() {
  await renderApp();
  await startFromStartScreen();
  requestClose();
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name: "End the session and quit" }));
    await settle(10);
  });
}

function closeClassFromBackend(id = "s1") {
  act(() => model.backend.channel(`session:${id}`).broadcast("session_closed", {}));
}

const heading = () => screen.getByRole("heading", { level: 1 }).textContent;

beforeEach(() => {
  localStorage.clear();
  model.backend = new FakeBackend();
  model.backend.rpcAnswers.create_session = () => ok(sessionRow("s1"));
  model.backend.rpcAnswers.end_session = () => ok(null);
  shell.calls.length = 0;
  shell.listen.mockImplementation((event: string, handler: (event: { payload: unknown }) => void) => {
    shell.handlers.set(event, handler);
    return Promise.resolve(shell.unlisten);
  });
});

afterEach(() => {
  shell.handlers.clear();
  vi.clearAllMocks();
});

describe("ControlApp screens", () => {
  it("is the page entry's root under both export names", () => {
    expect(DefaultControlApp).toBe(ControlApp);
  });

  it("opens on the start screen with the Linux shortcut tip and the Past classes button", async () => {
    const { container } = await renderApp();
    expect(heading()).toBe("Ready when you are.");
    expect(container.querySelector(".tv-pstart-tip")).toHaveTextContent("Tip: Ctrl+Alt+A shows or hides the panel during class.");
    const past = screen.getByRole("button", { name: "Past classes" });
    expect(past).toHaveClass("tv-past-link");
    expect(past).not.toHaveClass("is-light");
    expect((past.parentElement as HTMLElement).style.position).toBe("relative");
  });

  it("follows the theme switch on the screen and the Past classes button", async () => {
    const { container } = await renderApp();
    fireEvent.click(screen.getByRole("switch", { name: "Light theme" }));
    expect(container.querySelector("form.tv-pstart")).toHaveClass("tv-light");
    expect(screen.getByRole("button", { name: "Past classes" })).toHaveClass("is-light");
    expect(localStorage.getItem("ltpzxbwe-msciqmjlcj.theme")).toBe("light");
  });

  it("starts a class, shows its code and join address, and gets out of the way", async () => {
    await renderApp();
    await startFromStartScreen();
    expect(heading()).toBe("Class in progress.");
    expect(document.querySelector(".tv-pstart-sub")!.textContent).toContain("students.example.org/join with the code ABC-123.");
    expect(shell.calls).toEqual(["minimize"]);
  });

  it("shows a refused start on the start screen and leaves the window alone", async () => {
    model.backend.rpcAnswers.create_session = () => fail("RATE_LIMITED", 429);
    await renderApp();
    await startFromStartScreen();
    expect(heading()).toBe("Ready when you are.");
    expect(screen.getByRole("alert").textContent).toMatch(/^Could not start the class. /);
    expect(shell.calls).toEqual([]);
  });

  it("shows a start as starting while it is on its way, and gives up on a backend that never answers with the error shown and Start class usable again", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      model.backend.rpcAnswers.create_session = () => new Promise<Answer>(() => undefined);
      await renderApp();
      await startFromStartScreen();
      expect(screen.getByRole("button", { name: "Starting…" })).toBeDisabled();
      const passBound = () =>
        act(async () => {
          vi.advanceTimersByTime(answerBoundMs);
          await settle(10);
        });
      // The first try got no answer: the same start is asked once more, and the screen says so.
      await passBound();
      expect(screen.getByRole("button", { name: "Starting…" })).toBeDisabled();
      expect(screen.queryByRole("alert")).toBeNull();
      await passBound();
      expect(model.backend.rpcCallsOf("create_session")).toHaveLength(2);
      expect(screen.getByRole("alert").textContent).toBe(`Could not start the class. ${noConnectionMessage}`);
      expect(screen.getByRole("button", { name: "Start class" })).toBeEnabled();
      expect(shell.calls).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("after a failed sign-in, a click that fails to sign in again answers the connection text without asking for a class", async () => {
    model.backend.auth.signInAnswer = () => fail("boom", 500);
    await renderApp();
    expect(model.backend.auth.signInCount).toBe(1);
    await startFromStartScreen();
    expect(screen.getByRole("alert")).toHaveTextContent("Can't reach the server. Check the connection.");
    expect(model.backend.auth.signInCount).toBe(2);
    expect(model.backend.rpcCallsOf("create_session")).toHaveLength(0);
    expect(shell.calls).toEqual([]);
  });

  it("after a failed sign-in, a click once the connection works signs in and starts the class", async () => {
    const normal = model.backend.auth.signInAnswer;
    model.backend.auth.signInAnswer = () => fail("Failed to fetch", 0);
    await renderApp();
    // Nothing tries again by itself.
    await act(() => settle(20));
    expect(model.backend.auth.signInCount).toBe(1);
    model.backend.auth.signInAnswer = normal;
    await startFromStartScreen();
    await act(settle);
    expect(model.backend.auth.signInCount).toBe(2);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(heading()).toBe("Class in progress.");
    expect(model.backend.rpcCallsOf("create_session")).toHaveLength(1);
    expect(shell.calls).toEqual(["minimize"]);
  });

  it("keeps the minimized window's visibility changes from the page's listeners while it is open", async () => {
    // The client library would stop reconnecting on hearing that the page is hidden.
    const heard: string[] = [];
    const onWindow = () => heard.push("window");
    const onDocument = () => heard.push("document");
    window.addEventListener("visibilitychange", onWindow);
    document.addEventListener("visibilitychange", onDocument);
    try {
      const view = await renderApp();
      await startFromStartScreen();
      expect(shell.calls).toContain("minimize");
      document.dispatchEvent(new Event("visibilitychange", { bubbles: true }));
      expect(heard).toEqual([]);
      view.unmount();
      document.dispatchEvent(new Event("visibilitychange", { bubbles: true }));
      expect(heard).toEqual(["document", "window"]);
    } finally {
      window.removeEventListener("visibilitychange", onWindow);
      document.removeEventListener("visibilitychange", onDocument);
    }
  });

  it("minimizes after Show the Q&A", async () => {
    await renderApp();
    await startFromStartScreen();
    shell.calls.length = 0;
    fireEvent.click(screen.getByRole("button", { name: "Show the Q&A" }));
    expect(shell.calls).toEqual(["minimize"]);
  });

  it("comes back, focused, on the class-ended screen when the backend ends the class", async () => {
    await renderApp();
    await startFromStartScreen();
    model.backend.onQuery = (query) => ok(query.table === "questions" ? [questionRow("a"), questionRow("b", "hidden")] : []);
    closeClassFromBackend();
    await act(settle);
    expect(heading()).toBe("Class ended.");
    expect(document.querySelector(".tv-pstart-sub")).toHaveTextContent("1 question saved. Code ABC-123 no longer works for students.");
    expect(shell.calls).toEqual(["minimize", "unminimize", "set_focus"]);
  });

  it("leaves a resumed class's window as it opened, and restores it when that class ends", async () => {
    model.backend.onQuery = (query) => ok(query.maybeSingle ? sessionRow("s1") : []);
    await renderApp();
    expect(heading()).toBe("Class in progress.");
    expect(shell.calls).toEqual([]);
    closeClassFromBackend();
    await act(settle);
    expect(heading()).toBe("Class ended.");
    expect(shell.calls).toEqual(["unminimize", "set_focus"]);
  });

  it("a start answered after the class its lookup resumed meanwhile has ended keeps the class-ended screen and leaves the window where it is", async () => {
    const resume = deferred<Answer>();
    const create = deferred<Answer>();
    model.backend.onQuery = (query) => (query.maybeSingle ? resume.promise : ok([]));
    model.backend.rpcAnswers.create_session = () => create.promise;
    await renderApp();
    await startFromStartScreen();
    await act(async () => {
      resume.resolve(ok(sessionRow("s1")));
      await settle();
    });
    closeClassFromBackend();
    await act(settle);
    expect(heading()).toBe("Class ended.");
    shell.calls.length = 0;
    // The backend read the class before its end.
    await act(async () => {
      create.resolve(ok(sessionRow("s1")));
      await settle(10);
    });
    expect(heading()).toBe("Class ended.");
    expect(shell.calls).toEqual([]);
  });

  it("ends with two clicks on End session and lands on the class-ended screen", async () => {
    await renderApp();
    await startFromStartScreen();
    const end = () => document.querySelector(".tv-ip-end") as HTMLButtonElement;
    fireEvent.click(end());
    expect(model.backend.rpcCallsOf("end_session")).toHaveLength(0);
    await act(async () => {
      fireEvent.click(end());
      await settle();
    });
    expect(model.backend.rpcCallsOf("end_session")).toEqual([{ name: "end_session", args: { p_session_id: "s1" } }]);
    expect(heading()).toBe("Class ended.");
    expect(shell.calls).toEqual(["minimize", "unminimize", "set_focus"]);
  });

  it("moves between class ended, past classes and start", async () => {
    await renderApp();
    await startFromStartScreen();
    closeClassFromBackend();
    await act(settle);
    fireEvent.click(screen.getByRole("button", { name: "Past classes" }));
    await act(settle);
    expect(heading()).toBe("Past classes");
    // The ended copy was dropped on the way: going back leads to the start screen.
    fireEvent.click(screen.getByRole("button", { name: "← Back" }));
    expect(heading()).toBe("Ready when you are.");

    fireEvent.click(screen.getByRole("button", { name: "Past classes" }));
    await act(settle);
    expect(heading()).toBe("Past classes");
    fireEvent.click(screen.getByRole("button", { name: "← Back" }));
    model.backend.rpcAnswers.create_session = () => ok(sessionRow("s2"));
    await startFromStartScreen();
    closeClassFromBackend("s2");
    await act(settle);
    fireEvent.click(screen.getByRole("button", { name: "Start a new class" }));
    expect(heading()).toBe("Ready when you are.");
  });

  it("shows the end of a class that was resumed while the past classes were open, not the list again", async () => {
    const resume = deferred<Answer>();
    model.backend.onQuery = (query) => (query.maybeSingle ? resume.promise : ok([]));
    await renderApp();
    fireEvent.click(screen.getByRole("button", { name: "Past classes" }));
    await act(settle);
    expect(heading()).toBe("Past classes");
    await act(async () => {
      resume.resolve(ok(sessionRow("s1")));
      await settle();
    });
    expect(heading()).toBe("Class in progress.");
    closeClassFromBackend();
    await act(settle);
    expect(heading()).toBe("Class ended.");
  });
});

describe("ControlApp close requests", () => {
  it("quits at once while no class runs", async () => {
    await renderApp();
    requestClose();
    expect(shell.calls).toEqual(["quit_app"]);
  });

  it("asks first during a class: Stay closes the dialog", async () => {
    await renderApp();
    await startFromStartScreen();
    requestClose();
    requestClose();
    expect(screen.getAllByRole("dialog")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Stay in Tavrolin" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(shell.calls).toEqual(["minimize"]);
  });

  it("Quit and keep the class open quits without ending the class", async () => {
    await renderApp();
    await startFromStartScreen();
    requestClose();
    fireEvent.click(screen.getByRole("button", { name: "Quit and keep the class open" }));
    expect(shell.calls).toEqual(["minimize", "quit_app"]);
    expect(model.backend.rpcCallsOf("end_session")).toHaveLength(0);
  });

  it("End the session and quit quits only after the backend has ended the class", async () => {
    const ended = deferred<Answer>();
    model.backend.rpcAnswers.end_session = () => ended.promise;
    await endAndQuitFromDialog();
    expect(model.backend.rpcCallsOf("end_session")).toHaveLength(1);
    expect(shell.calls).not.toContain("quit_app");
    await act(async () => {
      ended.resolve(ok(null));
      await settle(10);
    });
    expect(shell.calls.filter((call) => call === "quit_app")).toHaveLength(1);
  });

  it("keeps Stay and Quit usable while the end runs; Stay then means no quit, whatever the end answers", async () => {
    const ended = deferred<Answer>();
    model.backend.rpcAnswers.end_session = () => ended.promise;
    await endAndQuitFromDialog();
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByRole("button", { name: "Ending…" })).toBeDisabled();
    expect(within(dialog).getByRole("button", { name: "Quit and keep the class open" })).toBeEnabled();
    fireEvent.click(within(dialog).getByRole("button", { name: "Stay in Tavrolin" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    await act(async () => {
      ended.resolve(ok(null));
      await settle(10);
    });
    expect(heading()).toBe("Class ended.");
    expect(shell.calls).not.toContain("quit_app");
  });

  const lostOnTheNetwork = fail("Failed to fetch", 0);
  it.each<[string, string, Answer, boolean, string, number]>([
    ["nothing more", "a success", ok(null), false, "Class ended.", 1],
    ["nothing more", "an answer lost on the network", lostOnTheNetwork, false, "Class ended.", 1],
    ["the teacher starting a new class", "a success", ok(null), true, "Class in progress.", 0],
    ["the teacher starting a new class", "an answer lost on the network", lostOnTheNetwork, true, "Class in progress.", 0],
  ])(
    "an end from the dialog answered after the backend's own close and %s, with %s, quits only with no class shown",
    async (_name, _answerName, endAnswer, startAgain, shownAfter, quits) => {
      const ended = deferred<Answer>();
      model.backend.rpcAnswers.end_session = () => ended.promise;
      await endAndQuitFromDialog();
      closeClassFromBackend();
      await act(settle);
      if (startAgain) {
        fireEvent.click(screen.getByRole("button", { name: "Start a new class" }));
        model.backend.rpcAnswers.create_session = () => ok(sessionRow("s2"));
        await startFromStartScreen();
      }
      await act(async () => {
        ended.resolve(endAnswer);
        await settle(10);
      });
      expect(heading()).toBe(shownAfter);
      expect(shell.calls.filter((call) => call === "quit_app")).toHaveLength(quits);
    },
  );

  it("quits at once on Quit while the end still waits for the backend", async () => {
    model.backend.rpcAnswers.end_session = () => new Promise<Answer>(() => undefined);
    await endAndQuitFromDialog();
    fireEvent.click(screen.getByRole("button", { name: "Quit and keep the class open" }));
    expect(shell.calls.filter((call) => call === "quit_app")).toHaveLength(1);
  });

  it("an end from the dialog that the backend never answers gives up after the bound and leaves the teacher in class", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      model.backend.rpcAnswers.end_session = () => new Promise<Answer>(() => undefined);
      await endAndQuitFromDialog();
      await act(async () => {
        vi.advanceTimersByTime(answerBoundMs);
        await settle(10);
      });
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(heading()).toBe("Class in progress.");
      expect(screen.getByRole("button", { name: noConnectionMessage })).toHaveClass("tv-pstart-error");
      expect(screen.getByRole("button", { name: "End session" })).toBeEnabled();
      expect(shell.calls).not.toContain("quit_app");
    } finally {
      vi.useRealTimers();
    }
  });

  it("a failed end from the dialog closes it, shows the error and keeps the app running", async () => {
    model.backend.rpcAnswers.end_session = () => fail("", 0);
    await endAndQuitFromDialog();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(heading()).toBe("Class in progress.");
    expect(document.querySelector("button.tv-pstart-error")).not.toBeNull();
    expect(shell.calls).not.toContain("quit_app");
  });

  it("forgets an open dialog when the class ends another way, so the next class starts without it", async () => {
    await renderApp();
    await startFromStartScreen();
    requestClose();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    closeClassFromBackend();
    await act(settle);
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Start a new class" }));
    model.backend.rpcAnswers.create_session = () => ok(sessionRow("s2"));
    await startFromStartScreen();
    expect(heading()).toBe("Class in progress.");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("removes its listener when it goes, once the registration has answered", async () => {
    const ownUnlisten = vi.fn();
    let answer!: (remove: () => void) => void;
    shell.listen.mockImplementationOnce(() => new Promise<() => void>((resolve) => (answer = resolve)));
    const { unmount } = render(<ControlApp />);
    unmount();
    await Promise.resolve();
    expect(ownUnlisten).not.toHaveBeenCalled();
    answer(ownUnlisten);
    await vi.waitFor(() => expect(ownUnlisten).toHaveBeenCalledTimes(1));
  });
});

describe("ControlApp with the class in progress", () => {
  it("shows the open questions and the composer, and launches a poll through the backend", async () => {
    model.backend.rpcAnswers.create_poll = (args) =>
      ok({ id: "p1", status: "open", question: args.p_question, options: args.p_options, counts: [0, 0], total: 0 });
    await renderApp();
    await startFromStartScreen();
    act(() => model.backend.channel("session:s1").broadcast("question_upserted", questionRow("q1")));
    expect(document.querySelector(".tv-pstart-sub")!.textContent).toContain("1 open question.");

    const card = screen.getByRole("region", { name: "Quick poll" });
    fireEvent.change(within(card).getByLabelText("Question"), { target: { value: "Ready?" } });
    fireEvent.click(within(card).getByRole("button", { name: "Yes / No" }));
    await act(async () => {
      fireEvent.click(within(card).getByRole("button", { name: "Launch poll" }));
      await settle();
    });
    expect(model.backend.rpcCallsOf("create_poll")[0].args).toEqual({ p_session_id: "s1", p_question: "Ready?", p_options: ["Yes", "No"] });
    act(() =>
      model.backend
        .channel("session:s1")
        .broadcast("poll_upserted", { id: "p1", status: "open", question: "Ready?", options: ["Yes", "No"], counts: [1, 0], total: 1 }),
    );
    expect(within(card).getByText("1 vote")).toBeInTheDocument();
    expect(within(card).getByText("1 · 100%")).toBeInTheDocument();
  });
});
