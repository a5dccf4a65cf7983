import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { JoinPage } from "./JoinPage";
import { badCodeMessage } from "./useJoin";

beforeEach(() => window.history.replaceState(null, "", "/join"));

function submitCode(typed: string) {
  render(<JoinPage />);
  fireEvent.change(screen.getByLabelText("Class code"), { target: { value: typed } });
  fireEvent.click(screen.getByRole("button", { name: "Join" }));
}

describe("JoinPage", () => {
  it.each([
    // A look-alike belongs to no class: refused here, so the slip costs none of the failed joins.
    ["abc-2o4", "Class not found."],
    ["ABC 1L4", "Class not found."],
    ["ABC-23", badCodeMessage],
  ])("refuses %j without leaving the page", (typed, text) => {
    submitCode(typed);
    expect(screen.getByRole("alert").textContent).toBe(text);
    expect(window.location.pathname).toBe("/join");
  });

  it("opens the class of a code that may exist", () => {
    submitCode("abc-234");
    expect(window.location.pathname).toBe("/s/ABC234");
  });
});
