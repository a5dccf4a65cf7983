import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { deferred } from "../lab/testing/fakeBackend";
import type { Lab, PollState } from "../lab/labTypes";
import { PollComposer } from "./PollComposer";
import { pollRow, stubLab } from "./testing/stubLab";

function renderComposer(poll: Partial<PollState> = {}, members: Partial<Lab> = {}, onLaunched?: () => void) {
  const lab = stubLab({ poll: { poll: null, busy: false, error: null, ...poll } }, members);
  const view = render(<PollComposer lab={lab} onLaunched={onLaunched} />);
  return { ...view, lab };
}

const questionField = () => screen.getByLabelText("Question");
const answerField = (k: number) => screen.getByRole("textbox", { name: `Answer ${k}` });
const launchButton = () => screen.getByRole("button", { name: /Launch poll|Launching…/ });
const type = (field: HTMLElement, text: string) => fireEvent.change(field, { target: { value: text } });

function fill(question: string, answers: string[]) {
  type(questionField(), question);
  answers.forEach((answer, i) => type(answerField(i + 1), answer));
}

describe("PollComposer form", () => {
  it("shows the empty form with its placeholders and limits", () => {
    const { container } = renderComposer();
    expect(screen.getByRole("heading", { name: "Quick poll" })).toBeInTheDocument();
    expect(container.querySelector("section.tv-pc")).toHaveAttribute("aria-labelledby", "tv-pc-title");
    expect(questionField()).toHaveAttribute("placeholder", "e.g. Is this clear so far?");
    expect(questionField()).toHaveAttribute("maxLength", "200");
    expect([1, 2, 3, 4].map((k) => answerField(k).getAttribute("placeholder"))).toEqual([
      "Answer 1",
      "Answer 2",
      "Answer 3 (optional)",
      "Answer 4 (optional)",
    ]);
    expect([1, 2, 3, 4].map((k) => answerField(k).getAttribute("maxLength"))).toEqual(["80", "80", "80", "80"]);
    expect(launchButton()).toBeDisabled();
    expect(container.querySelector(".tv-pc-results")).toBeNull();
  });

  it.each([
    ["a question of blanks", "   ", ["Yes", "No"]],
    ["one answer", "Ready?", ["Yes", "  ", "", ""]],
    ["no answers", "Ready?", ["", "", "", ""]],
  ])("keeps Launch disabled and ignores Enter with %s", (_, question, answers) => {
    const { lab } = renderComposer();
    fill(question, answers);
    expect(launchButton()).toBeDisabled();
    fireEvent.keyDown(questionField(), { key: "Enter" });
    fireEvent.keyDown(answerField(1), { key: "Enter" });
    expect(lab.createPoll).not.toHaveBeenCalled();
  });

  it("sends the trimmed question and the filled answers in field order, then empties the form", async () => {
    const onLaunched = vi.fn();
    const { lab } = renderComposer({}, {}, onLaunched);
    fill("  Which one?  ", [" Red ", "", "Blue", "  "]);
    await act(async () => fireEvent.click(launchButton()));
    expect(lab.createPoll).toHaveBeenCalledWith("Which one?", ["Red", "Blue"]);
    expect(onLaunched).toHaveBeenCalledTimes(1);
    expect(questionField()).toHaveValue("");
    expect([1, 2, 3, 4].map((k) => (answerField(k) as HTMLInputElement).value)).toEqual(["", "", "", ""]);
  });

  it("launches once on Enter in an answer field, however quickly Enter comes again", async () => {
    const answer = deferred<boolean>();
    const { lab } = renderComposer({}, { createPoll: vi.fn(() => answer.promise) });
    fill("Ready?", ["Yes", "No"]);
    fireEvent.keyDown(answerField(2), { key: "Enter" });
    fireEvent.keyDown(questionField(), { key: "Enter" });
    await act(async () => answer.resolve(true));
    expect(lab.createPoll).toHaveBeenCalledTimes(1);
  });

  it("keeps everything typed after a refused launch and shows the refusal", async () => {
    const onLaunched = vi.fn();
    const { lab, rerender } = renderComposer({}, { createPoll: vi.fn(async () => false) }, onLaunched);
    fill("Which one?", ["Red", "Red"]);
    await act(async () => fireEvent.click(launchButton()));
    // The controller reports the backend's refusal in its poll state.
    const refused = stubLab({ poll: { poll: null, busy: false, error: "Each answer must be different." } }, { createPoll: lab.createPoll });
    rerender(<PollComposer lab={refused} onLaunched={onLaunched} />);
    expect(screen.getByRole("alert")).toHaveTextContent("Each answer must be different.");
    expect(questionField()).toHaveValue("Which one?");
    expect([1, 2].map((k) => (answerField(k) as HTMLInputElement).value)).toEqual(["Red", "Red"]);
    expect(onLaunched).not.toHaveBeenCalled();
  });

  it.each([
    ["Yes / No", ["Yes", "No", "", ""]],
    ["A  B  C  D", ["A", "B", "C", "D"]],
  ])("the preset %s fills the answers and leaves the question", (label, answers) => {
    const { container } = renderComposer();
    fill("Kept", ["x", "y", "z", "w"]);
    // The label's double blanks are part of the text, not just of the accessible name.
    const chip = [...container.querySelectorAll(".tv-pc-chip")].find((button) => button.textContent === label)!;
    fireEvent.click(chip);
    expect([1, 2, 3, 4].map((k) => (answerField(k) as HTMLInputElement).value)).toEqual(answers);
    expect(questionField()).toHaveValue("Kept");
  });

  it("is busy while a launch runs", () => {
    renderComposer({ busy: true });
    fill("Ready?", ["Yes", "No"]);
    expect(launchButton()).toHaveTextContent("Launching…");
    expect(launchButton()).toBeDisabled();
  });
});

describe("PollComposer results", () => {
  const bars = (container: HTMLElement) =>
    [...container.querySelectorAll(".tv-pc-bar")].map((bar) => [
      bar.querySelector(".tv-pc-label")!.textContent,
      bar.querySelector(".tv-pc-num")!.textContent,
      (bar.querySelector(".tv-pc-fill") as HTMLElement).style.width,
    ]);

  it("shows an open poll live with its bars and Close poll, and no form", () => {
    const poll = pollRow({ options: ["A", "B", "C"], counts: [1, 1, 1], total: 3 });
    const { container, lab } = renderComposer({ poll });
    expect(screen.queryByLabelText("Question")).toBeNull();
    expect(container.querySelector(".tv-pc-tag")).toHaveTextContent("Live poll");
    expect(container.querySelector(".tv-pc-tag")).toHaveClass("is-live");
    expect(container.querySelector(".tv-pc-total")).toHaveTextContent("3 votes");
    expect(container.querySelector(".tv-pc-q")).toHaveTextContent("Clear so far?");
    expect(bars(container)).toEqual([
      ["A", "1 · 33%", "33%"],
      ["B", "1 · 33%", "33%"],
      ["C", "1 · 33%", "33%"],
    ]);
    expect(container.querySelector(".tv-pc-note")).toHaveTextContent("The poll is on the projected panel. Students see the bars after they vote.");
    fireEvent.click(screen.getByRole("button", { name: "Close poll" }));
    expect(lab.closePoll).toHaveBeenCalledTimes(1);
  });

  it("follows the counts as they change", () => {
    const { container, rerender } = renderComposer({ poll: pollRow() });
    expect(container.querySelector(".tv-pc-total")).toHaveTextContent("0 votes");
    expect(bars(container)).toEqual([
      ["Yes", "0 · 0%", "0%"],
      ["No", "0 · 0%", "0%"],
    ]);
    rerender(<PollComposer lab={stubLab({ poll: { poll: pollRow({ counts: [1, 0], total: 1 }), busy: false, error: null } })} />);
    expect(container.querySelector(".tv-pc-total")).toHaveTextContent("1 vote");
    expect(bars(container)[0]).toEqual(["Yes", "1 · 100%", "100%"]);
  });

  it("reads Closing… and cannot be clicked while busy", () => {
    renderComposer({ poll: pollRow(), busy: true });
    expect(screen.getByRole("button", { name: "Closing…" })).toBeDisabled();
  });

  it("shows a closed poll as the last poll under the form", () => {
    const { container } = renderComposer({ poll: pollRow({ status: "closed", counts: [2], total: 2 }) });
    expect(questionField()).toBeInTheDocument();
    expect(container.querySelector(".tv-pc-tag")).toHaveTextContent("Last poll");
    expect(container.querySelector(".tv-pc-tag")).not.toHaveClass("is-live");
    expect(bars(container)).toEqual([
      ["Yes", "2 · 100%", "100%"],
      ["No", "0 · 0%", "0%"],
    ]);
  });
});
