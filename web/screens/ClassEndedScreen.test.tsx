import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { deferred } from "../lab/testing/fakeBackend";
import type { QuestionRow } from "../lib/types";
import { ClassEndedScreen } from "./ClassEndedScreen";
import { questionRow, sessionRow, stubLab } from "./testing/stubLab";

const ended = sessionRow("s1", { status: "closed", closed_at: "2026-03-05T09:00:00Z" });

function renderEnded(loadQuestions: (id: string) => Promise<QuestionRow[]>, session = ended) {
  const lab = stubLab({}, { loadQuestions: vi.fn(loadQuestions) });
  const onNewClass = vi.fn();
  const onPastClasses = vi.fn();
  const view = render(<ClassEndedScreen lab={lab} session={session} tip="the tip" onNewClass={onNewClass} onPastClasses={onPastClasses} />);
  return { ...view, lab, onNewClass, onPastClasses, sub: () => view.container.querySelector(".tv-pstart-sub")! };
}

describe("ClassEndedScreen", () => {
  it.each([
    ["no questions", [], "0 questions saved. Code ABC-123 no longer works for students."],
    ["one question", [questionRow("a")], "1 question saved. Code ABC-123 no longer works for students."],
    [
      "many, answered counting and hidden not",
      [questionRow("a"), questionRow("b", "answered"), questionRow("c", "hidden"), questionRow("d", "hidden")],
      "2 questions saved. Code ABC-123 no longer works for students.",
    ],
    ["one left after the hidden", [questionRow("a", "answered"), questionRow("b", "hidden")], "1 question saved. Code ABC-123 no longer works for students."],
  ])("with %s", async (_, rows, text) => {
    const { sub, lab } = renderEnded(async () => rows);
    expect(sub()).toHaveTextContent("The questions are saved. Code ABC-123 no longer works for students.");
    await act(async () => undefined);
    expect(sub()).toHaveTextContent(text);
    expect(lab.loadQuestions).toHaveBeenCalledWith("s1");
  });

  it("keeps the neutral sentence when the questions cannot be read, and shows a code of another length unchanged", async () => {
    const { sub } = renderEnded(async () => Promise.reject(new Error("offline")), sessionRow("s1", { code: "ABCD123" }));
    await act(async () => undefined);
    expect(sub()).toHaveTextContent("The questions are saved. Code ABCD123 no longer works for students.");
  });

  it("follows the latest class when the session changes, ignoring a late answer for the earlier one", async () => {
    const first = deferred<QuestionRow[]>();
    const lab = stubLab({}, { loadQuestions: vi.fn((id: string) => (id === "s1" ? first.promise : Promise.resolve([questionRow("x")]))) });
    const props = { lab, tip: "t", onNewClass: vi.fn(), onPastClasses: vi.fn() };
    const { rerender, container } = render(<ClassEndedScreen {...props} session={ended} />);
    rerender(<ClassEndedScreen {...props} session={sessionRow("s2", { code: "XYZ789" })} />);
    await act(async () => undefined);
    await act(async () => first.resolve([questionRow("a"), questionRow("b"), questionRow("c")]));
    expect(container.querySelector(".tv-pstart-sub")).toHaveTextContent("1 question saved. Code XYZ-789 no longer works");
  });

  it("places the report, the e-mail form and the two ways on", async () => {
    const { container, onNewClass, onPastClasses } = renderEnded(async () => []);
    await act(async () => undefined);
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Class ended.");
    // The big report button, not the small one of the past-classes list.
    expect(container.querySelector(".tv-ac-actions .tv-report button")).toHaveTextContent("Download PDF report");
    expect(container.querySelector(".tv-ac-email .tv-ac-label")).toHaveTextContent("Or send it by email");
    expect(container.querySelector(".tv-ac-email form.tv-email")).not.toBeNull();
    expect(container.querySelector(".tv-ac-email form.tv-email")).not.toHaveClass("is-compact");
    expect(container.querySelector(".tv-pstart-tip")).toHaveTextContent("the tip");
    fireEvent.click(screen.getByRole("button", { name: "Start a new class" }));
    expect(onNewClass).toHaveBeenCalledTimes(1);
    const past = screen.getByRole("button", { name: "Past classes" });
    expect(past).toHaveClass("tv-ac-btn", "is-ghost");
    fireEvent.click(past);
    expect(onPastClasses).toHaveBeenCalledTimes(1);
  });
});
