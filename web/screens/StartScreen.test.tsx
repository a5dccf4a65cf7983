import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { deferred } from "../lab/testing/fakeBackend";
import { StartScreen } from "./StartScreen";

const tip = "Tip: Ctrl+Alt+A shows or hides the panel during class.";

function renderStart(onStart: () => Promise<string | undefined | void>, theme: "dark" | "light" = "dark") {
  const onThemeChange = vi.fn();
  const view = render(<StartScreen theme={theme} onThemeChange={onThemeChange} onStart={onStart} tip={tip} />);
  return { ...view, onThemeChange, startButton: () => screen.getByRole("button", { name: /Start class|Starting…/ }) };
}

describe("StartScreen", () => {
  it("shows the frame, headline, tip and no error before a start", () => {
    const { container } = renderStart(async () => undefined);
    const root = container.firstElementChild!;
    expect(root.tagName).toBe("FORM");
    expect(root).toHaveClass("tv", "tv-pstart");
    expect(root).not.toHaveClass("tv-light");
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Ready when you are.");
    expect(container.querySelector(".tv-pstart-tip")).toHaveTextContent(tip);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("is busy while the start runs and ignores a second submit", async () => {
    const pending = deferred<string | undefined>();
    const onStart = vi.fn(() => pending.promise);
    const { startButton } = renderStart(onStart);
    fireEvent.click(startButton());
    expect(startButton()).toHaveTextContent("Starting…");
    expect(startButton()).toBeDisabled();
    expect(startButton()).toHaveAttribute("aria-busy", "true");
    fireEvent.submit(startButton().closest("form")!);
    expect(onStart).toHaveBeenCalledTimes(1);
    await act(async () => pending.resolve(undefined));
    expect(startButton()).toHaveTextContent("Start class");
    expect(startButton()).toBeEnabled();
  });

  it.each([
    ["an error text", async () => "Could not start the class. No connection. Check your network.", "Could not start the class. No connection. Check your network."],
    ["a rejection", async () => Promise.reject(new Error("boom")), "Could not start the class. Try again."],
    ["an empty text", async () => "", null],
    ["nothing", async () => undefined, null],
  ])("after %s shows the right error line and enables the button again", async (_, onStart, shown) => {
    const { startButton } = renderStart(onStart as () => Promise<string | undefined>);
    await act(async () => fireEvent.click(startButton()));
    if (shown === null) expect(screen.queryByRole("alert")).toBeNull();
    else expect(screen.getByRole("alert")).toHaveTextContent(shown);
    expect(startButton()).toBeEnabled();
  });

  it("clears the last error when the next start begins, and keeps it when the theme changes", async () => {
    const answers = ["First failure", undefined];
    const pending = deferred<undefined>();
    const onStart = vi.fn(async () => (answers.length === 1 ? pending.promise : answers.shift()));
    const { startButton } = renderStart(onStart);
    await act(async () => fireEvent.click(startButton()));
    expect(screen.getByRole("alert")).toHaveTextContent("First failure");
    fireEvent.click(screen.getByRole("switch"));
    expect(screen.getByRole("alert")).toHaveTextContent("First failure");
    fireEvent.click(startButton());
    expect(screen.queryByRole("alert")).toBeNull();
    await act(async () => pending.resolve(undefined));
  });

  it.each([
    ["dark", "light", false],
    ["light", "dark", true],
  ] as const)("in the %s theme the switch offers %s and shows the current theme", (theme, other, checked) => {
    const { container, onThemeChange } = renderStart(async () => undefined, theme);
    const toggle = screen.getByRole("switch", { name: "Light theme" });
    expect(toggle).toHaveAttribute("type", "button");
    expect(toggle).toHaveAttribute("aria-checked", String(checked));
    expect(toggle.classList.contains("is-on")).toBe(checked);
    expect(container.firstElementChild!.classList.contains("tv-light")).toBe(checked);
    const on = container.querySelector(".tv-theme-switch span.is-on");
    expect(on).toHaveTextContent(theme === "light" ? "Light" : "Dark");
    fireEvent.click(toggle);
    expect(onThemeChange).toHaveBeenCalledWith(other);
  });
});
