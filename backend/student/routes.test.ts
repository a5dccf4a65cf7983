import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { classCodeAlphabet, isIssuableCode, isWellFormedCode, normalizeCode, routeOf } from "./routes";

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

describe("codes that no class can have", () => {
  it.each([
    ["ABC234", true],
    ["HJKMN9", true],
    ["ABC2O4", false], // letter O
    ["ABC204", false], // digit 0
    ["ABCI34", false],
    ["ABC134", false],
    ["ABCL34", false],
  ])("%s", (code, issuable) => {
    expect(isIssuableCode(code)).toBe(issuable);
  });

  // The backend checks codes and draws new ones with its own copy of the alphabet.
  it("uses the backend's alphabet", () => {
    const folder = join(__dirname, "..", "sql");
    const sql = readdirSync(folder)
      .filter((name) => name.endsWith(".sql"))
      .map((name) => readFileSync(join(folder, name), "utf8"))
      .join("\n");
    const alphabets = [
      ...Array.from(sql.matchAll(/c_alphabet constant text := '([^']*)'/g), (m) => m[1]),
      ...Array.from(sql.matchAll(/'\^\[([^\]]*)\]\{6\}\$'/g), (m) => m[1]),
    ];
    expect(alphabets.length).toBeGreaterThanOrEqual(2);
    for (const alphabet of alphabets) expect(alphabet).toBe(classCodeAlphabet);
  });
});
