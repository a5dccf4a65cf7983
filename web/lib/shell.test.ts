import { afterEach, describe, expect, it, vi } from "vitest";
import type { ShellBridge } from "./shell";

type Shell = typeof import("./shell");

/** A stand-in for the object the desktop shell injects, recording every command. */
function fakeBridge(label: string, answer: (cmd: string, args: Record<string, unknown>) => unknown = () => null) {
  const callbacks = new Map<number, (value: unknown) => void>();
  let nextId = 1;
  const calls: Array<[string, Record<string, unknown>]> = [];
  const bridge: ShellBridge = {
    metadata: { currentWindow: { label } },
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
      calls.push([cmd, args]);
      return answer(cmd, args);
    }),
    transformCallback: (fn) => {
      const id = nextId++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback: (id) => {
      callbacks.delete(id);
    },
    runCallback: (id, value) => callbacks.get(id)?.(value),
  };
  return { bridge, calls, callbacks };
}

async function loadShell(bridge?: ShellBridge): Promise<Shell> {
  vi.resetModules();
  if (bridge) window.__TV_SHELL__ = bridge;
  else delete window.__TV_SHELL__;
  return import("./shell");
}

afterEach(() => {
  delete window.__TV_SHELL__;
});

describe("in a browser", () => {
  it("is not native, and every call rejects without touching anything", async () => {
    const shell = await loadShell();
    expect(shell.isNativeShell).toBe(false);
    await expect(shell.invoke("quit_app")).rejects.toThrow(/browser/);
    await expect(shell.listen("toggle-chat", () => {})).rejects.toThrow(/browser/);
    expect(() => shell.currentWindow()).toThrow(/browser/);
  });

  it("keeps its verdict even if a bridge appears later", async () => {
    const shell = await loadShell();
    window.__TV_SHELL__ = fakeBridge("control").bridge;
    expect(shell.isNativeShell).toBe(false);
  });
});

describe("inside the shell", () => {
  it("reads the window label from the injected metadata without a call", async () => {
    const fake = fakeBridge("overlay");
    const shell = await loadShell(fake.bridge);
    expect(shell.isNativeShell).toBe(true);
    expect(shell.currentWindow().label).toBe("overlay");
    expect(fake.calls).toEqual([]);
  });

  it("passes command results and error texts through invoke", async () => {
    const fake = fakeBridge("control", (cmd) => {
      if (cmd === "save_report") return "/home/t/Downloads/r.pdf";
      throw "Command plugin:window|close not allowed by ACL";
    });
    const shell = await loadShell(fake.bridge);
    await expect(shell.invoke("save_report", { filename: "r.pdf", bytes: [1] })).resolves.toBe("/home/t/Downloads/r.pdf");
    await expect(shell.invoke("plugin:window|close", {})).rejects.toBe("Command plugin:window|close not allowed by ACL");
    expect(fake.calls[0]).toEqual(["save_report", { filename: "r.pdf", bytes: [1] }]);
  });

  it("listens with target Any, delivers events, and unlistens once", async () => {
    const fake = fakeBridge("control", (cmd) => (cmd === "plugin:event|listen" ? 7 : null));
    const shell = await loadShell(fake.bridge);
    const seen: unknown[] = [];
    const unlisten = await shell.listen<{ n: number }>("lab:command", (e) => seen.push(e.payload));

    const [cmd, args] = fake.calls[0];
    expect(cmd).toBe("plugin:event|listen");
    expect(args).toEqual({ event: "lab:command", target: { kind: "Any" }, handler: expect.any(Number) });
    const handlerId = args.handler as number;

    fake.bridge.runCallback(handlerId, { event: "lab:command", id: 7, payload: { n: 1 } });
    expect(seen).toEqual([{ n: 1 }]);

    unlisten();
    unlisten();
    expect(fake.calls.filter(([c]) => c === "plugin:event|unlisten")).toEqual([
      ["plugin:event|unlisten", { event: "lab:command", eventId: 7 }],
    ]);
    fake.bridge.runCallback(handlerId, { event: "lab:command", id: 7, payload: { n: 2 } });
    expect(seen).toEqual([{ n: 1 }]);
  });

  it("drops the callback when the shell refuses the listener", async () => {
    const fake = fakeBridge("control", () => {
      throw "Command plugin:event|listen not allowed by ACL";
    });
    const shell = await loadShell(fake.bridge);
    await expect(shell.listen("x", () => {})).rejects.toBe("Command plugin:event|listen not allowed by ACL");
    expect(fake.callbacks.size).toBe(0);
  });

  it("emits to a label with a null payload when none is given", async () => {
    const fake = fakeBridge("overlay");
    const shell = await loadShell(fake.bridge);
    await shell.emitTo("control", "lab:command", { type: "overlay-ready" });
    await shell.emitTo("control", "ping");
    expect(fake.calls).toEqual([
      ["plugin:event|emit_to", { target: { kind: "AnyLabel", label: "control" }, event: "lab:command", payload: { type: "overlay-ready" } }],
      ["plugin:event|emit_to", { target: { kind: "AnyLabel", label: "control" }, event: "ping", payload: null }],
    ]);
  });

  it("sends window operations as plugin:window commands with label and value", async () => {
    const fake = fakeBridge("overlay", (cmd) => {
      if (cmd === "plugin:window|outer_position") return { x: -1920, y: 0 };
      if (cmd === "plugin:window|scale_factor") return 2;
      return null;
    });
    const shell = await loadShell(fake.bridge);
    const w = shell.currentWindow();
    await w.show();
    await w.hide();
    await w.minimize();
    await w.unminimize();
    await w.setFocus();
    await w.setAlwaysOnTop(true);
    await w.setVisibleOnAllWorkspaces(false);
    await w.setIgnoreCursorEvents(true);
    await w.setPosition(new shell.PhysicalPosition(10, -20));
    await w.setSize(new shell.PhysicalSize(1920, 1080));
    const pos = await w.outerPosition();
    const scale = await w.scaleFactor();

    expect(fake.calls).toEqual([
      ["plugin:window|show", { label: "overlay" }],
      ["plugin:window|hide", { label: "overlay" }],
      ["plugin:window|minimize", { label: "overlay" }],
      ["plugin:window|unminimize", { label: "overlay" }],
      ["plugin:window|set_focus", { label: "overlay" }],
      ["plugin:window|set_always_on_top", { label: "overlay", value: true }],
      ["plugin:window|set_visible_on_all_workspaces", { label: "overlay", value: false }],
      ["plugin:window|set_ignore_cursor_events", { label: "overlay", value: true }],
      ["plugin:window|set_position", { label: "overlay", value: { Physical: { x: 10, y: -20 } } }],
      ["plugin:window|set_size", { label: "overlay", value: { Physical: { width: 1920, height: 1080 } } }],
      ["plugin:window|outer_position", { label: "overlay" }],
      ["plugin:window|scale_factor", { label: "overlay" }],
    ]);
    expect(pos).toEqual(new shell.PhysicalPosition(-1920, 0));
    expect(scale).toBe(2);
  });

  it("answers monitors (or null) and the cursor position in physical pixels", async () => {
    const monitor = {
      name: "HDMI-1",
      scaleFactor: 1.5,
      position: { x: 1920, y: 0 },
      size: { width: 2560, height: 1440 },
      workArea: { position: { x: 1920, y: 32 }, size: { width: 2560, height: 1408 } },
    };
    const fake = fakeBridge("overlay", (cmd) => {
      if (cmd === "plugin:window|current_monitor") return null;
      if (cmd === "plugin:window|primary_monitor") return monitor;
      return { x: 2000, y: 500 };
    });
    const shell = await loadShell(fake.bridge);
    expect(await shell.currentMonitor()).toBeNull();
    const primary = await shell.primaryMonitor();
    expect(primary).toEqual(monitor);
    expect(primary?.size).toBeInstanceOf(shell.PhysicalSize);
    expect(primary?.workArea.position).toBeInstanceOf(shell.PhysicalPosition);
    expect(await shell.cursorPosition()).toEqual({ x: 2000, y: 500 });
    expect(fake.calls.map(([c]) => c)).toEqual([
      "plugin:window|current_monitor",
      "plugin:window|primary_monitor",
      "plugin:window|cursor_position",
    ]);
  });
});
