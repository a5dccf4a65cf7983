import { describe, expect, it } from "vitest";
import { checkConfig, isServerKey } from "./configGuard";

const b64url = (text: string) =>
  Buffer.from(text, "utf8").toString("base64").replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
const jwt = (payload: string) => `${b64url('{"alg":"HS256","typ":"JWT"}')}.${b64url(payload)}.sig`;
// A payload with a byte that is not UTF-8 (0xff) inside another claim's text.
const notUtf8 = Buffer.concat([Buffer.from('{"role":"service_role","n":"'), Buffer.from([0xff]), Buffer.from('"}')])
  .toString("base64url");

const publishable = "sb_publishable_ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";
const backend = "https://abc.example.co";
const student = "https://students.example.org";
const expected = { supabaseUrl: backend, studentUrl: student };

const G1 = "Missing configuration: run `npm run setup:env`.";
const G2 = "Only the Tavrolin Pro Supabase project is allowed.";
const G3 = "The QR code may point only to the prototypes student site.";
const G4 = "A server-side key must never be used here.";

describe("isServerKey", () => {
  it.each([
    ["the 46-character publishable key", publishable, false],
    ["the vendor's server prefix without dots", "sb_secret_abcdef", true],
    ["the server prefix with dots", "sb_secret_a.b.c", true],
    ["a token whose payload role is service_role", jwt('{"role":"service_role","iss":"x"}'), true],
    ["the same token under any prefix", `sb_publishable_${jwt('{"role":"service_role"}')}`, true],
    ["a token with the anon role", jwt('{"role":"anon"}'), false],
    ["a token without role", jwt('{"sub":"x"}'), false],
    ["a role that only contains service_role", jwt('{"role":"service_role2"}'), false],
    ["a payload whose base64url uses - and _", jwt('{"role":"service_role","x":"~~~???"}'), true],
    ["a server token with a byte that is not UTF-8 in another claim", `a.${notUtf8}.c`, true],
    ["a payload that is not base64url", "a.!!!not*base64.c", false],
    ["a payload that is not JSON", `a.${b64url("not json")}.c`, false],
    ["a payload that is JSON null", `a.${b64url("null")}.c`, false],
    ["an empty payload", "a..c", false],
    ["one dot, nothing after", "abc.", false],
    ["the empty key", "", false],
  ])("%s", (_name, key, server) => {
    expect(isServerKey(key)).toBe(server);
  });

  it("decodes payloads that need missing padding", () => {
    for (const extra of ["", "a", "ab", "abc"]) {
      expect(isServerKey(jwt(`{"role":"service_role","p":"${extra}"}`))).toBe(true);
    }
  });

  it("never throws on values of the wrong type", () => {
    expect(isServerKey(undefined as unknown as string)).toBe(false);
  });
});

describe("checkConfig", () => {
  const good = { supabaseUrl: backend, key: publishable, studentUrl: student };
  const serverKey = jwt('{"role":"service_role"}');

  it.each([
    ["a correct build", good, null],
    ["a missing input record", undefined, G1],
    ["a null input record", null, G1],
    ["an empty student origin, the others wrong too", { supabaseUrl: "https://evil.example", key: "sb_secret_x", studentUrl: "" }, G1],
    ["an empty key", { ...good, key: "" }, G1],
    ["a missing backend origin", { key: publishable, studentUrl: student }, G1],
    ["a backend origin with a trailing slash", { ...good, supabaseUrl: `${backend}/` }, G2],
    ["a backend origin in another case", { ...good, supabaseUrl: backend.toUpperCase() }, G2],
    ["a wrong backend and a wrong student origin", { ...good, supabaseUrl: "https://x.example", studentUrl: "https://y.example" }, G2],
    ["a wrong student origin and a server key (G3 before G4)", { ...good, studentUrl: "https://y.example", key: serverKey }, G3],
    ["a student origin with a trailing slash", { ...good, studentUrl: `${student}/` }, G3],
    ["a server key by prefix", { ...good, key: "sb_secret_0123456789" }, G4],
    ["a server key by token role", { ...good, key: serverKey }, G4],
  ])("%s", (_name, input, reason) => {
    const result = checkConfig(input, expected);
    expect(result).toEqual(reason === null ? { ok: true } : { ok: false, reason });
  });

  it("blocks when the expected origins themselves are empty", () => {
    expect(checkConfig(good, { supabaseUrl: "", studentUrl: "" })).toEqual({ ok: false, reason: G2 });
  });
});
