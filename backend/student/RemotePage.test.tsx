import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { FakeBackend, deferred, fail, ok, settle, type Answer } from "../../web/lab/testing/fakeBackend";
import { RemotePage, invalidRemoteText, remoteButtons } from "./RemotePage";

const token = "0123456789abcdef0123456789abcdef";

async function shown(backend: FakeBackend, t: string | null = token) {
  const view = render(<RemotePage client={backend.client} token={t} />);
  await act(() => settle());
  return view;
}

describe("RemotePage", () => {
  it("sends each button's command with the token, in the order pressed", async () => {
    const backend = new FakeBackend();
    backend.rpcAnswers.check_remote_token = () => ok(true);
    backend.rpcAnswers.send_remote_command = (args) => ok({ command: args.p_command });
    await shown(backend);
    for (const { label } of [remoteButtons[1], remoteButtons[1], remoteButtons[2], remoteButtons[0], remoteButtons[4], remoteButtons[3]]) {
      await act(async () => {
        fireEvent.click(screen.getByRole("button", { name: new RegExp(label) }));
        await settle();
      });
    }
    expect(backend.rpcCallsOf("send_remote_command").map((c) => c.args.p_command)).toEqual(["down", "down", "answer", "up", "close", "open"]);
    expect(backend.rpcCallsOf("send_remote_command").every((c) => c.args.p_token === token)).toBe(true);
    expect(screen.getByRole("status").textContent).toBe("Sent: Show the questions");
    expect(document.body.textContent).not.toContain(token);
  });

  it.each(["REMOTE_NOT_FOUND", "SESSION_CLOSED"])("a link refused with %s is no longer valid", async (code) => {
    const backend = new FakeBackend();
    backend.rpcAnswers.check_remote_token = () => ok(true);
    backend.rpcAnswers.send_remote_command = () => fail(code);
    await shown(backend);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: /Next question/ }));
      await settle();
    });
    expect(screen.getByRole("heading", { name: invalidRemoteText })).toBeTruthy();
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("checks the link again when the phone is unlocked", async () => {
    const backend = new FakeBackend();
    let valid = true;
    backend.rpcAnswers.check_remote_token = () => (valid ? ok(true) : fail("REMOTE_NOT_FOUND"));
    await shown(backend);
    expect(screen.getAllByRole("button")).toHaveLength(5);
    valid = false;
    const state = vi.spyOn(document, "visibilityState", "get").mockReturnValue("visible");
    await act(async () => {
      document.dispatchEvent(new Event("visibilitychange"));
      await settle();
    });
    state.mockRestore();
    expect(screen.getByRole("heading", { name: invalidRemoteText })).toBeTruthy();
  });

  it("a link check that answers after a press found the link dead does not bring the buttons back", async () => {
    const backend = new FakeBackend();
    backend.rpcAnswers.check_remote_token = () => ok(true);
    await shown(backend);
    // The phone is unlocked: a check goes out, and its answer (the link as it stood then) is slow.
    const lateCheck = deferred<Answer>();
    backend.rpcAnswers.check_remote_token = () => lateCheck.promise;
    const state = vi.spyOn(document, "visibilityState", "get").mockReturnValue("visible");
    await act(async () => {
      document.dispatchEvent(new Event("visibilitychange"));
      await settle();
    });
    state.mockRestore();
    backend.rpcAnswers.send_remote_command = () => fail("REMOTE_NOT_FOUND");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: /Next question/ }));
      await settle();
    });
    expect(screen.getByRole("heading", { name: invalidRemoteText })).toBeTruthy();
    await act(async () => {
      lateCheck.resolve(ok(true));
      await settle();
    });
    expect(backend.rpcCallsOf("check_remote_token")).toHaveLength(2);
    expect(screen.getByRole("heading", { name: invalidRemoteText })).toBeTruthy();
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("keeps the buttons after a failure that does not end the link", async () => {
    const backend = new FakeBackend();
    backend.rpcAnswers.check_remote_token = () => fail("Failed to fetch", 0);
    backend.rpcAnswers.send_remote_command = () => fail("RATE_LIMITED");
    await shown(backend);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: /Mark as answered/ }));
      await settle();
    });
    expect(screen.getByRole("status").textContent).toBe("You're going too fast. Try again in a few seconds.");
    expect(screen.getAllByRole("button")).toHaveLength(5);
  });

  it("a malformed token is refused without asking the backend", async () => {
    const backend = new FakeBackend();
    await shown(backend, null);
    expect(screen.getByRole("heading", { name: invalidRemoteText })).toBeTruthy();
    expect(backend.rpcCalls).toEqual([]);
  });
});
