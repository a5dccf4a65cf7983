// The parts of the desktop shell's script interface that the model uses, gathered so that tests
// can hand the model a stand-in shell. Outside the shell `native` is false and nothing is called.

import * as shell from "../lib/shell";

export interface ShellPort {
  native: boolean;
  listen: (event: string, handler: (event: { payload: unknown }) => void) => Promise<() => void>;
  emitTo: (label: string, event: string, payload?: unknown) => Promise<void>;
  invoke: (command: string, args?: Record<string, unknown>) => Promise<unknown>;
}

export const pageShell: ShellPort = {
  native: shell.isNativeShell,
  listen: (event, handler) => shell.listen(event, handler),
  emitTo: (label, event, payload) => shell.emitTo(label, event, payload),
  invoke: (command, args) => shell.invoke(command, args),
};
