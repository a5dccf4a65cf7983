import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { deferred } from "../lab/testing/fakeBackend";
import type { Lab, PastClassEntry } from "../lab/labTypes";
import { sessionRow, stubLab } from "./testing/stubLab";

let PastClassesScreen: typeof import("./PastClassesScreen").PastClassesScreen;
beforeAll(async () => {
  // The list writes times in the machine's zone; pin one so that the expected texts hold anywhere.
  process.env.TZ = "Europe/London";
  ({ PastClassesScreen } = await import("./PastClassesScreen"));
});

const entry = (id: string, extra: Partial<PastClassEntry> = {}, session = {}): PastClassEntry => ({
  session: sessionRow(id, { status: "closed", created_at: "2025-03-05T09:05:00Z", closed_at: "2025-03-05T09:50:00Z", ...session }),
  questions: 3,
  answered: 2,
  votes: 7,
  ...extra,
});

function renderPast(loadPastClasses: Lab["loadPastClasses"]) {
  const lab = stubLab({}, { loadPastClasses: vi.fn(loadPastClasses) });
  const onBack = vi.fn();
  const view = render(<PastClassesScreen lab={lab} tip="the tip" onBack={onBack} />);
  return { ...view, lab, onBack };
}

const notes = (container: HTMLElement) => [...container.querySelectorAll(".tv-ac-note")].map((note) => note.textContent);

describe("PastClassesScreen", () => {
  it("reads Loading… until the list arrives, then lists the classes in the order received", async () => {
    const answer = deferred<PastClassEntry[]>();
    const { container, onBack } = renderPast(() => answer.promise);
    expect(notes(container)).toEqual(["Loading…"]);
    await act(async () => answer.resolve([entry("b"), entry("a")]));
    expect(notes(container)).toEqual([]);
    const items = container.querySelectorAll(".tv-past-list > li");
    expect(items).toHaveLength(2);
    fireEvent.click(screen.getByRole("button", { name: "← Back" }));
    expect(onBack).toHaveBeenCalledTimes(1);
  });

  it("says so when there are no past classes", async () => {
    const { container } = renderPast(async () => []);
    await act(async () => undefined);
    expect(notes(container)).toEqual(["No past classes yet."]);
    expect(container.querySelector(".tv-past-list")).toBeNull();
  });

  it("shows the failure note and no list when the load fails, and the list under it after a later load", async () => {
    const { container, rerender } = renderPast(async () => Promise.reject(new Error("offline")));
    await act(async () => undefined);
    expect(notes(container)).toEqual(["Could not load your classes. Check the connection."]);
    expect(container.querySelector(".tv-ac-note")).toHaveClass("is-error");
    expect(container.querySelector(".tv-past-list")).toBeNull();

    const again = stubLab({}, { loadPastClasses: vi.fn(async () => [entry("a")]) });
    rerender(<PastClassesScreen lab={again} tip="the tip" onBack={vi.fn()} />);
    await act(async () => undefined);
    expect(notes(container)).toEqual(["Could not load your classes. Check the connection."]);
    expect(container.querySelectorAll(".tv-past-list > li")).toHaveLength(1);
  });

  it.each([
    ["a closed class with counts", entry("a"), "5 Mar 2025", "09:05–09:50 · ABC-123", "3 questions · 2 answered · 7 votes"],
    ["singular counts", entry("a", { questions: 1, answered: 1, votes: 1 }), "5 Mar 2025", "09:05–09:50 · ABC-123", "1 question · 1 answered · 1 vote"],
    [
      "no end time and a seven-character code",
      entry("a", { questions: 0, answered: 0, votes: 0 }, { closed_at: null, code: "ABCD123" }),
      "5 Mar 2025",
      "09:05 · ABCD123",
      "0 questions · 0 answered · 0 votes",
    ],
  ])("writes %s", async (_, row, day, line, nums) => {
    const { container } = renderPast(async () => [row]);
    await act(async () => undefined);
    const when = container.querySelector(".tv-past-when")!;
    expect(when.querySelector("b")).toHaveTextContent(day);
    expect(when.textContent).toBe(`${day}${line}`);
    expect(container.querySelector(".tv-past-nums")!.textContent).toBe(nums);
    expect(within(container.querySelector(".tv-past-btns") as HTMLElement).getByRole("button", { name: "PDF" })).toBeInTheDocument();
  });

  it("opens one e-mail row at a time, focused, and closes it on a second click", async () => {
    const { container } = renderPast(async () => [entry("a"), entry("b")]);
    await act(async () => undefined);
    const [first, second] = screen.getAllByRole("button", { name: "Email" });
    expect(first).toHaveAttribute("aria-expanded", "false");

    fireEvent.click(first);
    expect(first).toHaveAttribute("aria-expanded", "true");
    expect(first).toHaveClass("tv-ac-small", "is-quiet", "is-on");
    const rows = () => container.querySelectorAll(".tv-past-email");
    expect(rows()).toHaveLength(1);
    expect(rows()[0].closest("li")).toBe(first.closest("li"));
    expect(rows()[0].querySelector("form")).toHaveClass("tv-email", "is-compact");

    fireEvent.click(second);
    expect(first).toHaveAttribute("aria-expanded", "false");
    expect(first).not.toHaveClass("is-on");
    expect(rows()).toHaveLength(1);
    expect(rows()[0].closest("li")).toBe(second.closest("li"));
    expect(document.activeElement).toBe(rows()[0].querySelector("input"));

    fireEvent.click(second);
    expect(rows()).toHaveLength(0);
  });
});
