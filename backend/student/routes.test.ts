import { describe, expect, it } from "vitest";
import { isWellFormedCode, normalizeCode, routeOf } from "./routes";

const token = "0123456789abcdef0123456789abcdef";

describe("routeOf", () => {
  it.each([
    ["/", { page: "join" }],
    ["/join", { page: "join" }],
    ["/JOIN/", { page: "join" }],
    ["/s/ABC234", { page: "class", code: "ABC234" }],
    ["/S/ABC234", { page: "class", code: "ABC234" }],
    ["/s/abc-234", { page: "class", code: "ABC234" }],
    ["/s/ABC%20234", { page: "class", code: "ABC234" }],
    [`/r/${token}`, { page: "remote", token }],
    [`/R/${token.toUpperCase()}`, { page: "remote", token }],
    ["/r/not-a-token", { page: "remote", token: null }],
    ["/r/%E0%A4%A", { page: "remote", token: null }],
    ["/s/%E0%A4%A", { page: "missing" }],
    ["/s", { page: "missing" }],
    ["/s/ABC234/extra", { page: "missing" }],
    ["/admin", { page: "missing" }],
  ])("%s", (path, route) => {
    expect(routeOf(path)).toEqual(route);
  });
});

describe("class codes as typed", () => {
  it.each([
    ["abc-234", "ABC234", true],
    [" ABC 234 ", "ABC234", true],
    ["ab-c2", "ABC2", false],
    ["ABC2345", "ABC2345", false],
    ["ABC<23", "ABC<23", false],
  ])("%j", (typed, code, ok) => {
    expect(normalizeCode(typed)).toBe(code);
    expect(isWellFormedCode(normalizeCode(typed))).toBe(ok);
  });
});
