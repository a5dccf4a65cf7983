import { afterEach, describe, expect, it, vi } from "vitest";
import { readRemoteToken, readTheme, remoteTokenStorageKey, themeStorageKey, writeRemoteToken, writeTheme } from "./labStorage";

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("theme", () => {
  it.each([
    ["light", "light"],
    ["Light", "dark"],
    ["LIGHT", "dark"],
    ["", "dark"],
    ["dark", "dark"],
    [" light", "dark"],
  ])("stored %j reads as %s", (stored, expected) => {
    localStorage.setItem(themeStorageKey, stored);
    expect(readTheme()).toBe(expected);
  });

  it("nothing stored reads as dark", () => {
    expect(readTheme()).toBe("dark");
  });
});

describe("remote token", () => {
  const good = "0123456789abcdef0123456789abcdef";
  it.each([
    [good, good],
    [good.toUpperCase(), null],
    [good.slice(1), null],
    [`${good}0`, null],
    [`${good.slice(1)}g`, null],
    [`${good}\n`, null],
    ["", null],
  ])("stored %j reads as %j", (stored, expected) => {
    localStorage.setItem(remoteTokenStorageKey("s1"), stored);
    expect(readRemoteToken("s1")).toBe(expected);
    expect(readRemoteToken("s2")).toBeNull();
  });

  it("writes one key per class and removes it for an empty or missing token", () => {
    writeRemoteToken("s1", good);
    writeRemoteToken("s2", good);
    expect(localStorage.getItem("ltpzxbwe-msciqmjlcj.remote.s1")).toBe(good);
    writeRemoteToken("s1", "");
    expect(localStorage.getItem("ltpzxbwe-msciqmjlcj.remote.s1")).toBeNull();
    writeRemoteToken("s2", null);
    expect(localStorage.getItem("ltpzxbwe-msciqmjlcj.remote.s2")).toBeNull();
  });
});

describe("a failing storage", () => {
  const refuse = () => {
    throw new DOMException("denied", "SecurityError");
  };
  it.each<[string, () => void]>([
    [
      "whose every call throws",
      () => {
        vi.spyOn(Storage.prototype, "getItem").mockImplementation(refuse);
        vi.spyOn(Storage.prototype, "setItem").mockImplementation(refuse);
        vi.spyOn(Storage.prototype, "removeItem").mockImplementation(refuse);
      },
    ],
    ["that cannot even be reached", () => void vi.spyOn(window, "localStorage", "get").mockImplementation(refuse)],
  ])("%s falls back to the defaults and ignores writes", (_name, breakStorage) => {
    localStorage.setItem(themeStorageKey, "light");
    localStorage.setItem(remoteTokenStorageKey("s1"), "0123456789abcdef0123456789abcdef");
    breakStorage();
    expect(readTheme()).toBe("dark");
    expect(readRemoteToken("s1")).toBeNull();
    expect(() => writeTheme("light")).not.toThrow();
    expect(() => writeRemoteToken("s1", "abc")).not.toThrow();
    expect(() => writeRemoteToken("s1", null)).not.toThrow();
  });
});
