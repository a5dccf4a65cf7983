// The presenter's preferences live in the page's browser storage, which may be missing, full or
// refused (private modes, quota, a sandboxed view). A preference is never worth breaking the
// layer for: a failed read gives the caller's default, a failed write is forgotten.

export function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** Stores `value`, or removes the entry when it is null. */
export function writeStored(key: string, value: string | null): void {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch {
    // The running page keeps the value it applied; only the next start loses it.
  }
}
