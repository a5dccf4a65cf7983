// A stand-in for the desktop shell's script interface: records emitted events and invoked
// commands, and delivers events to the listeners the model registered.

import type { ShellPort } from "../shellPort";

export interface FakeShell extends ShellPort {
  emitted: Array<{ label: string; event: string; payload: unknown }>;
  invoked: string[];
  listeners: Map<string, (event: { payload: unknown }) => void>;
  unlistened: string[];
  /** Delivers an event to this window's listener of that name, as the shell would. */
  send: (event: string, payload?: unknown) => void;
  /** Hold back listener registration until `releaseListen` runs. */
  holdListen: boolean;
  releaseListen: () => void;
  quitFails: boolean;
}

export function fakeShell(native: boolean): FakeShell {
  const pending: Array<() => void> = [];
  const shell: FakeShell = {
    native,
    emitted: [],
    invoked: [],
    listeners: new Map(),
    unlistened: [],
    holdListen: false,
    quitFails: false,
    listen: (event, handler) =>
      new Promise((resolve) => {
        const register = () => {
          shell.listeners.set(event, handler);
          resolve(() => {
            shell.listeners.delete(event);
            shell.unlistened.push(event);
          });
        };
        if (shell.holdListen) pending.push(register);
        else register();
      }),
    releaseListen: () => {
      for (const register of pending.splice(0)) register();
    },
    emitTo: async (label, event, payload) => {
      // What crosses the bridge is JSON, so keep what the other window would receive.
      shell.emitted.push({ label, event, payload: JSON.parse(JSON.stringify(payload)) });
    },
    invoke: async (command) => {
      shell.invoked.push(command);
      if (shell.quitFails) throw "the shell refused";
      return null;
    },
    send: (event, payload = null) => shell.listeners.get(event)?.({ payload }),
  };
  return shell;
}

const noShell = () => Promise.reject(new Error("a page in a browser tab has no desktop shell"));

/** The shell as a browser tab sees it: not native, so the model never calls it. */
export const browserShell: ShellPort = { native: false, listen: noShell, emitTo: noShell, invoke: noShell };
