import { render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

const shell = vi.hoisted(() => {
  const handlers = new Map<string, (event: { payload: unknown }) => void>();
  const unlisten = vi.fn();
  return {
    handlers,
    unlisten,
    invoke: vi.fn(() => Promise.resolve(null)),
    listen: vi.fn((event: string, handler: (event: { payload: unknown }) => void) => {
      handlers.set(event, handler);
      return Promise.resolve(unlisten);
    }),
  };
});
vi.mock("../lib/shell", () => ({ invoke: shell.invoke, listen: shell.listen }));

import ControlApp from "./ControlApp";

afterEach(() => {
  shell.handlers.clear();
  vi.clearAllMocks();
});

describe("ControlApp without a running class", () => {
  it("quits through quit_app when the shell asks the control window to close", async () => {
    render(<ControlApp />);
    expect(shell.listen).toHaveBeenCalledTimes(1);
    shell.handlers.get("close-requested")!({ payload: null });
    expect(shell.invoke).toHaveBeenCalledWith("quit_app");
  });

  it("removes its listener when it goes, once the registration has answered", async () => {
    const ownUnlisten = vi.fn();
    let answer!: (remove: () => void) => void;
    shell.listen.mockImplementationOnce(
      () => new Promise<typeof shell.unlisten>((resolve) => (answer = resolve as (remove: () => void) => void)),
    );
    const { unmount } = render(<ControlApp />);
    unmount();
    await Promise.resolve();
    expect(ownUnlisten).not.toHaveBeenCalled();
    answer(ownUnlisten);
    await vi.waitFor(() => expect(ownUnlisten).toHaveBeenCalledTimes(1));
  });
});
