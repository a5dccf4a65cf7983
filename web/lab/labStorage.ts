// The controller's own browser-storage entries. Storage may be missing, full or refused (private
// modes, quota, a sandboxed view): every access falls back to the default instead of throwing.

import type { Theme } from "../lib/types";

export const themeStorageKey = "ltpzxbwe-msciqmjlcj.theme";
const remoteTokenPrefix = "ltpzxbwe-msciqmjlcj.remote.";

export function remoteTokenStorageKey(sessionId: string): string {
  return remoteTokenPrefix + sessionId;
}

function read(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string | null): void {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch {
    // A failed write only loses a preference; the running page keeps its value.
  }
}

/** "light" only when exactly that is stored; "dark" in every other case. */
export function readTheme(): Theme {
  return read(themeStorageKey) === "light" ? "light" : "dark";
}

export function writeTheme(theme: Theme): void {
  write(themeStorageKey, theme);
}

const tokenForm = /^[0-9a-f]{32}$/;

/** The class's stored phone-remote token, only in its 32 lower-case hexadecimal form. */
export function readRemoteToken(sessionId: string): string | null {
  const stored = read(remoteTokenStorageKey(sessionId));
  return stored !== null && tokenForm.test(stored) ? stored : null;
}

/** Stores a non-empty token; an empty or missing one removes the class's entry. */
export function writeRemoteToken(sessionId: string, token: string | null | undefined): void {
  write(remoteTokenStorageKey(sessionId), token ? token : null);
}
