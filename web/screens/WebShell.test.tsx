import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PresenterLayerProps } from "../presenter/PresenterLayer";
import { FakeBackend, deferred, fail, ok, settle, type Answer } from "../lab/testing/fakeBackend";
import { browserShell } from "../lab/testing/fakeShell";
import { useLabModel } from "../lab/useLabModel";
import { pollRow, questionRow, sessionRow, studentSite } from "./testing/stubLab";

// The real controller over a stand-in backend, as the page would run it in a browser tab.
const model = vi.hoisted(() => ({ backend: undefined as unknown as FakeBackend }));
vi.mock("../lab/useLabController", () => ({
  useLabController: () => useLabModel(model.backend.client, studentSite, browserShell),
}));

// The presenter layer has tests of its own; here only what the page hands it matters.
const layer = vi.hoisted(() => ({ props: null as PresenterLayerProps | null }));
vi.mock("../presenter/PresenterLayer", () => ({
  PresenterLayer: (props: PresenterLayerProps) => {
    layer.props = props;
    return <div data-testid="presenter-layer" />;
  },
}));

import DefaultWebShell, { WebShell, tabTip } from "./WebShell";

const heading = () => screen.getByRole("heading", { level: 1 }).textContent;
const slide = () => document.querySelector(".web-slide");
const scrim = () => document.querySelector(".tv-pc-scrim");

async function renderPage() {
  const view = render(<WebShell />);
  await act(settle);
  return view;
}

async function click(name: string) {
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name }));
    await settle();
  });
}

async function startClass() {
  await click("Start class");
}

async function endClassFromBackend() {
  await act(async () => {
    model.backend.channel("session:s1").broadcast("session_closed", {});
    await settle();
  });
}

let sessions = 0;

beforeEach(() => {
  localStorage.clear();
  sessions = 0;
  layer.props = null;
  model.backend = new FakeBackend();
  model.backend.rpcAnswers.create_session = () => ok(sessionRow(`s${++sessions}`, { code: sessions === 1 ? "ABC123" : "XYZ789" }));
  model.backend.rpcAnswers.end_session = () => ok(null);
  model.backend.rpcAnswers.get_session_poll = () => ok(null);
  model.backend.rpcAnswers.get_question_reactions = () => ok({});
});

afterEach(() => {
  vi.clearAllMocks();
});

describe("WebShell between classes", () => {
  it("is the page entry's root under both export names", () => {
    expect(DefaultWebShell).toBe(WebShell);
  });

  it("opens on the start screen with the tab tip and the Past classes button", async () => {
    const { container } = await renderPage();
    expect(heading()).toBe("Ready when you are.");
    expect(container.querySelector(".tv-pstart-tip")).toHaveTextContent(tabTip);
    expect(tabTip).toBe("Tip: keep this tab open during class. Closing it does not end the session.");
    const past = screen.getByRole("button", { name: "Past classes" });
    expect(past).toHaveClass("tv-past-link");
    expect(past).not.toHaveClass("is-light");
    expect((past.parentElement as HTMLElement).style.position).toBe("relative");
  });

  it("follows the theme switch", async () => {
    const { container } = await renderPage();
    fireEvent.click(screen.getByRole("switch", { name: "Light theme" }));
    expect(container.querySelector("form.tv-pstart")).toHaveClass("tv-light");
    expect(screen.getByRole("button", { name: "Past classes" })).toHaveClass("is-light");
  });

  it("answers a failed sign-in with the browser's own text and asks the backend for nothing", async () => {
    model.backend.auth.signInAnswer = () => fail("boom", 500);
    await renderPage();
    await startClass();
    expect(screen.getByRole("alert")).toHaveTextContent("Can't reach the server. Check the connection and reload the page.");
    expect(model.backend.rpcCallsOf("create_session")).toHaveLength(0);
    expect(slide()).toBeNull();
  });

  it("shows a refused start on the start screen", async () => {
    model.backend.rpcAnswers.create_session = () => fail("RATE_LIMITED", 429);
    await renderPage();
    await startClass();
    expect(heading()).toBe("Ready when you are.");
    expect(screen.getByRole("alert").textContent).toMatch(/^Could not start the class. /);
  });

  it("shows the start screen until the resume query answers, then the class slide", async () => {
    const resume = deferred<Answer>();
    model.backend.onQuery = (query) => (query.maybeSingle ? resume.promise : ok([]));
    await renderPage();
    expect(heading()).toBe("Ready when you are.");
    await act(async () => {
      resume.resolve(ok(sessionRow("s1")));
      await settle();
    });
    expect(heading()).toBe("Live Q&A");
  });
});

describe("WebShell during a class", () => {
  it("shows the slide with the join address and code, the two buttons and the presenter layer", async () => {
    await renderPage();
    await startClass();
    const page = slide() as HTMLElement;
    expect(page).not.toHaveClass("is-light");
    const text = page.firstElementChild as HTMLElement;
    expect(text).toHaveClass("web-slide-text");
    expect([...text.children].map((child) => child.tagName)).toEqual(["H1", "P", "P", "BUTTON", "BUTTON"]);
    expect(heading()).toBe("Live Q&A");
    expect(text.children[1].textContent).toBe("Students join at students.example.org/join with the code ABC-123.");
    expect([...text.children[1].querySelectorAll("strong")].map((b) => b.textContent)).toEqual(["students.example.org/join", "ABC-123"]);
    expect(text.children[2]).toHaveClass("web-slide-hint");
    expect(text.children[2]).toHaveTextContent("Click the card at the top of the screen to see the questions.");
    const [remote, poll] = [...text.querySelectorAll("button")];
    expect(remote).toHaveClass("web-remote-btn");
    expect(remote).toHaveTextContent("Use your phone as a remote");
    expect(remote.querySelector("svg")).toHaveAttribute("aria-hidden", "true");
    expect(poll).toHaveClass("web-remote-btn");
    expect(poll).toHaveTextContent("Quick poll");
    expect(poll.querySelector("path")).toHaveAttribute("d", "M3 15V9M9 15V3M15 15v-4");
    expect(page.children[1]).toBe(screen.getByTestId("presenter-layer"));
    expect(layer.props!.session.id).toBe("s1");
    expect(layer.props!.snapshot.session!.id).toBe("s1");
  });

  it("hands the layer the controller's dispatch: an answer from the panel reaches the backend", async () => {
    model.backend.onQuery = (query) => ok(query.table === "questions" && query.op === "select" ? [questionRow("q1")] : query.maybeSingle ? null : []);
    await renderPage();
    await startClass();
    await act(async () => {
      layer.props!.send({ type: "set-status", id: "q1", status: "answered" });
      await settle();
    });
    const updates = model.backend.queriesOf("questions", "update");
    expect(updates).toHaveLength(1);
    expect(updates[0].values).toEqual({ status: "answered" });
    expect(updates[0].filters).toContainEqual(["eq", "id", "q1"]);
  });

  it("opens the presenter layer's phone-remote dialog through the page event", async () => {
    await renderPage();
    await startClass();
    const heard = vi.fn();
    window.addEventListener("tv-open-remote", heard);
    try {
      fireEvent.click(screen.getByRole("button", { name: "Use your phone as a remote" }));
    } finally {
      window.removeEventListener("tv-open-remote", heard);
    }
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it("turns light with the theme", async () => {
    localStorage.setItem("ltpzxbwe-msciqmjlcj.theme", "light");
    await renderPage();
    await startClass();
    expect(slide()).toHaveClass("web-slide", "is-light");
    fireEvent.click(screen.getByRole("button", { name: "Quick poll" }));
    expect(scrim()).toHaveClass("tv", "tv-light", "tv-pc-scrim");
  });

  it("names the poll button after the snapshot's poll, however the poll was opened or closed", async () => {
    await renderPage();
    await startClass();
    const pollButton = () => document.querySelectorAll(".web-remote-btn")[1];
    expect(pollButton()).toHaveTextContent("Quick poll");
    await act(async () => {
      model.backend.channel("session:s1").broadcast("poll_upserted", pollRow({ status: "open" }));
      await settle();
    });
    expect(pollButton()).toHaveTextContent("Poll in progress");
    await act(async () => {
      model.backend.channel("session:s1").broadcast("poll_upserted", pollRow({ status: "closed" }));
      await settle();
    });
    expect(pollButton()).toHaveTextContent("Quick poll");
  });
});

describe("WebShell's poll dialog", () => {
  async function openDialog() {
    await renderPage();
    await startClass();
    fireEvent.click(screen.getByRole("button", { name: "Quick poll" }));
    expect(scrim()).not.toBeNull();
  }

  it("is a themed scrim after the presenter layer, holding the composer and a close button", async () => {
    await openDialog();
    const dim = scrim() as HTMLElement;
    expect(dim).toHaveClass("tv", "tv-pc-scrim");
    expect(dim).not.toHaveClass("tv-light");
    expect(dim.previousElementSibling).toBe(screen.getByTestId("presenter-layer"));
    const box = dim.firstElementChild as HTMLElement;
    expect(box.style.position).toBe("relative");
    expect(box.querySelector(".tv-pc")).not.toBeNull();
    const close = screen.getByRole("button", { name: "Close" });
    expect(close).toHaveClass("tv-pc-x");
    expect(close).toHaveTextContent("×");
  });

  it.each([
    [
      "a click on the dim area",
      () => {
        fireEvent.mouseDown(scrim()!);
        fireEvent.click(scrim()!);
      },
    ],
    ["Escape inside the dialog", () => fireEvent.keyDown(screen.getByRole("textbox", { name: "Question" }), { key: "Escape" })],
    ["the × button", () => fireEvent.click(screen.getByRole("button", { name: "Close" }))],
  ])("closes on %s and forgets what was typed", async (_, close) => {
    await openDialog();
    fireEvent.change(screen.getByRole("textbox", { name: "Question" }), { target: { value: "Ready?" } });
    close();
    expect(scrim()).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Quick poll" }));
    expect(screen.getByRole("textbox", { name: "Question" })).toHaveValue("");
  });

  it("stays open for clicks and other keys inside the card", async () => {
    await openDialog();
    const card = document.querySelector(".tv-pc") as HTMLElement;
    fireEvent.click(card);
    fireEvent.click(screen.getByRole("textbox", { name: "Question" }));
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Question" }), { key: "a" });
    fireEvent.click(scrim()!.firstElementChild!);
    // Pressed in the question field, released on the dim area: the browser clicks the scrim.
    fireEvent.mouseDown(screen.getByRole("textbox", { name: "Question" }));
    fireEvent.click(scrim()!);
    expect(scrim()).not.toBeNull();
  });

  it("closes after a successful launch, and the button then reads Poll in progress", async () => {
    model.backend.rpcAnswers.create_poll = () => ok(pollRow({ status: "open", question: "Ready?", options: ["Yes", "No"] }));
    await openDialog();
    fireEvent.change(screen.getByRole("textbox", { name: "Question" }), { target: { value: "Ready?" } });
    fireEvent.click(screen.getByRole("button", { name: "Yes / No" }));
    await click("Launch poll");
    expect(model.backend.rpcCallsOf("create_poll")).toHaveLength(1);
    expect(scrim()).toBeNull();
    expect(screen.getByRole("button", { name: "Poll in progress" })).toBeInTheDocument();
  });

  it("stays open with the composer's error when the launch fails", async () => {
    model.backend.rpcAnswers.create_poll = () => fail("SESSION_CLOSED");
    await openDialog();
    fireEvent.change(screen.getByRole("textbox", { name: "Question" }), { target: { value: "Ready?" } });
    fireEvent.click(screen.getByRole("button", { name: "Yes / No" }));
    await click("Launch poll");
    expect(scrim()).not.toBeNull();
    expect(scrim()!.querySelector(".tv-pc-error")).not.toBeNull();
  });

  it("does not open by itself in the next class when the class ended while it was open", async () => {
    await openDialog();
    await endClassFromBackend();
    expect(heading()).toBe("Class ended.");
    await click("Start a new class");
    await startClass();
    expect(heading()).toBe("Live Q&A");
    expect(layer.props!.session.id).toBe("s2");
    expect(scrim()).toBeNull();
  });
});

describe("WebShell after a class", () => {
  it("shows the class-ended screen with the tab tip, then the start screen on Start a new class", async () => {
    await renderPage();
    await startClass();
    await endClassFromBackend();
    expect(heading()).toBe("Class ended.");
    expect(document.querySelector(".tv-pstart-tip")).toHaveTextContent(tabTip);
    await click("Start a new class");
    expect(heading()).toBe("Ready when you are.");
  });

  it("goes from class ended to past classes and back to the start screen", async () => {
    await renderPage();
    await startClass();
    await endClassFromBackend();
    await click("Past classes");
    expect(heading()).toBe("Past classes");
    expect(document.querySelector(".tv-pstart-tip")).toHaveTextContent(tabTip);
    await click("← Back");
    expect(heading()).toBe("Ready when you are.");
  });

  it("keeps the past-classes list through a class that resumed while it was open", async () => {
    const resume = deferred<Answer>();
    model.backend.onQuery = (query) => (query.maybeSingle ? resume.promise : ok([]));
    await renderPage();
    await click("Past classes");
    expect(heading()).toBe("Past classes");
    await act(async () => {
      resume.resolve(ok(sessionRow("s1")));
      await settle();
    });
    expect(heading()).toBe("Live Q&A");
    await endClassFromBackend();
    expect(heading()).toBe("Past classes");
    await click("← Back");
    expect(heading()).toBe("Class ended.");
  });
});
