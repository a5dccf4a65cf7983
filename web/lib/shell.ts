// The page's side of the desktop shell's script bridge. Everything here is only meaningful inside
// the shell: callers branch on `isNativeShell` first, so a browser tab never reaches the bridge.

/** The object the shell injects at document start; its presence is what tells us we are native. */
export interface ShellBridge {
  metadata: { currentWindow: { label: string } };
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  transformCallback(fn: (value: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  runCallback(id: number, value: unknown): void;
}

declare global {
  interface Window {
    __TV_SHELL__?: ShellBridge;
  }
}

function findBridge(): ShellBridge | undefined {
  if (typeof window === "undefined") return undefined;
  return window.__TV_SHELL__ ?? undefined;
}

/** Fixed once when this module is first evaluated; it never changes for the page's life. */
export const isNativeShell: boolean = findBridge() !== undefined;

const notNative = "The desktop shell is not available: this page runs in a browser.";

function bridge(): ShellBridge {
  const found = findBridge();
  if (!found) throw new Error(notNative);
  return found;
}

/** Calls a shell command; rejects with the command's error text. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  let target: ShellBridge;
  try {
    target = bridge();
  } catch (err) {
    return Promise.reject(err);
  }
  return target.invoke(cmd, args) as Promise<T>;
}

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type EventCallback<T> = (event: ShellEvent<T>) => void;
export type UnlistenFn = () => void;

/**
 * Registers a handler for an event sent to this page's window. The promise resolves once the shell
 * has registered the listener, to a function that removes it again.
 */
export async function listen<T = unknown>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  const target = bridge();
  const handlerId = target.transformCallback((value) => handler(value as ShellEvent<T>));
  let eventId: number;
  try {
    eventId = (await target.invoke("plugin:event|listen", {
      event,
      target: { kind: "Any" },
      handler: handlerId,
    })) as number;
  } catch (err) {
    target.unregisterCallback(handlerId);
    throw err;
  }
  let removed = false;
  return () => {
    if (removed) return;
    removed = true;
    // Dropping the callback first means no event can reach a handler whose view is gone, even
    // before the shell has processed the unlisten.
    target.unregisterCallback(handlerId);
    target.invoke("plugin:event|unlisten", { event, eventId }).catch(() => {
      // The page may already be going away; there is nothing useful to do with the failure.
    });
  };
}

/** Sends an event to the listeners of the window with that label. */
export function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  return invoke<void>("plugin:event|emit_to", {
    target: { kind: "AnyLabel", label },
    event,
    payload: payload === undefined ? null : payload,
  });
}

/** A position in physical (device) pixels. */
export class PhysicalPosition {
  constructor(
    public x: number,
    public y: number,
  ) {}
}

/** A size in physical (device) pixels. */
export class PhysicalSize {
  constructor(
    public width: number,
    public height: number,
  ) {}
}

export interface Monitor {
  name: string | null;
  scaleFactor: number;
  position: PhysicalPosition;
  size: PhysicalSize;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
}

interface RawPosition {
  x: number;
  y: number;
}
interface RawSize {
  width: number;
  height: number;
}
interface RawMonitor {
  name: string | null;
  scaleFactor: number;
  position: RawPosition;
  size: RawSize;
  workArea: { position: RawPosition; size: RawSize };
}

const toPosition = (raw: RawPosition) => new PhysicalPosition(raw.x, raw.y);
const toSize = (raw: RawSize) => new PhysicalSize(raw.width, raw.height);

function toMonitor(raw: RawMonitor | null | undefined): Monitor | null {
  if (!raw) return null;
  return {
    name: raw.name ?? null,
    scaleFactor: raw.scaleFactor,
    position: toPosition(raw.position),
    size: toSize(raw.size),
    workArea: { position: toPosition(raw.workArea.position), size: toSize(raw.workArea.size) },
  };
}

/** A handle on one of the shell's windows; every operation addresses it by label. */
export class ShellWindow {
  constructor(public readonly label: string) {}

  private op<T = void>(name: string, value?: unknown): Promise<T> {
    const args: Record<string, unknown> = { label: this.label };
    if (value !== undefined) args.value = value;
    return invoke<T>(`plugin:window|${name}`, args);
  }

  show() {
    return this.op("show");
  }
  hide() {
    return this.op("hide");
  }
  minimize() {
    return this.op("minimize");
  }
  unminimize() {
    return this.op("unminimize");
  }
  setFocus() {
    return this.op("set_focus");
  }
  setAlwaysOnTop(value: boolean) {
    return this.op("set_always_on_top", value);
  }
  setVisibleOnAllWorkspaces(value: boolean) {
    return this.op("set_visible_on_all_workspaces", value);
  }
  setIgnoreCursorEvents(value: boolean) {
    return this.op("set_ignore_cursor_events", value);
  }
  setPosition(position: PhysicalPosition) {
    return this.op("set_position", { Physical: { x: position.x, y: position.y } });
  }
  setSize(size: PhysicalSize) {
    return this.op("set_size", { Physical: { width: size.width, height: size.height } });
  }
  async outerPosition(): Promise<PhysicalPosition> {
    return toPosition(await this.op<RawPosition>("outer_position"));
  }
  scaleFactor(): Promise<number> {
    return this.op<number>("scale_factor");
  }
}

let current: ShellWindow | undefined;

/** The page's own window; its label comes from the injected metadata, without a call. */
export function currentWindow(): ShellWindow {
  if (!current) current = new ShellWindow(bridge().metadata.currentWindow.label);
  return current;
}

/** The monitor that holds the page's window, or null when the shell cannot tell. */
export async function currentMonitor(): Promise<Monitor | null> {
  return toMonitor(await invoke<RawMonitor | null>("plugin:window|current_monitor", { label: currentWindow().label }));
}

/** The desktop's primary monitor, or null when there is none. */
export async function primaryMonitor(): Promise<Monitor | null> {
  return toMonitor(await invoke<RawMonitor | null>("plugin:window|primary_monitor", { label: currentWindow().label }));
}

/** The pointer's position in physical desktop pixels. */
export async function cursorPosition(): Promise<PhysicalPosition> {
  return toPosition(await invoke<RawPosition>("plugin:window|cursor_position", { label: currentWindow().label }));
}
