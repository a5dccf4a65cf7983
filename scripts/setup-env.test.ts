// @vitest-environment node
import { execFileSync, spawnSync } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { loopbackDefaultKey } from "./build-settings.mjs";
import { validateOrigin } from "./setup-env.mjs";

const script = join(__dirname, "setup-env.mjs");
const generatedKey = "sb_publishable_Zz9_-abcdefghijklmnopqrstuvwxyz"; // 46 characters
const hostedKey = "sb_publishable_HostedKey0123456789abcdefghijkl";
let dir: string;

beforeEach(() => {
  dir = mkdtempSync(join(tmpdir(), "tv-setup-env-"));
});
afterEach(() => {
  rmSync(dir, { recursive: true, force: true });
});

function run(args: string[], env: Record<string, string> = {}) {
  const out = join(dir, "build-settings.json");
  const result = spawnSync(process.execPath, [script, "--out", out, ...args], {
    env: { PATH: process.env.PATH ?? "", TV_BACKEND_DIR: join(dir, "backend"), ...env },
    encoding: "utf8",
  });
  const read = () => JSON.parse(readFileSync(out, "utf8"));
  return { ...result, read };
}

describe("npm run setup:env", () => {
  it("writes loopback settings with the default key before the local backend has run", () => {
    const r = run([]);
    expect(r.status, r.stderr).toBe(0);
    expect(r.read()).toEqual({
      backendOrigin: "http://127.0.0.1:54321",
      publishableKey: loopbackDefaultKey,
      studentOrigin: "http://127.0.0.1:54323",
      expectedBackendOrigin: "http://127.0.0.1:54321",
      expectedStudentOrigin: "http://127.0.0.1:54323",
    });
    expect(loopbackDefaultKey).toMatch(/^sb_publishable_[A-Za-z0-9_-]{31}$/);
  });

  it("takes the key the local backend generated, and its ports", () => {
    mkdirSync(join(dir, "backend"));
    const keys = join(dir, "backend", "keys.json");
    writeFileSync(keys, JSON.stringify({ jwt_secret: "ab".repeat(32), publishable_key: generatedKey, secret_key: "sb_secret_x" }));
    chmodSync(keys, 0o600);
    const r = run([], { TV_GATEWAY_PORT: "55421", TV_STUDENT_PORT: "55423" });
    expect(r.status, r.stderr).toBe(0);
    expect(r.read()).toMatchObject({
      backendOrigin: "http://127.0.0.1:55421",
      publishableKey: generatedKey,
      studentOrigin: "http://127.0.0.1:55423",
      expectedBackendOrigin: "http://127.0.0.1:55421",
    });
    // The secret key must never reach the build settings or the output.
    expect(readFileSync(join(dir, "build-settings.json"), "utf8")).not.toContain("sb_secret_");
    expect(r.stdout + r.stderr).not.toContain("sb_secret_");
  });

  it("refuses a damaged key file instead of building with a wrong key", () => {
    mkdirSync(join(dir, "backend"));
    writeFileSync(join(dir, "backend", "keys.json"), "{not json");
    const r = run([]);
    expect(r.status).toBe(1);
    expect(r.stderr).toMatch(/keys\.json is not valid JSON/);
  });

  it("writes hosted values for a production build, canonicalising the origins", () => {
    const r = run([
      "--backend-origin", "https://abc.example.co/",
      "--publishable-key", hostedKey,
      "--student-origin=https://Students.Example.org",
    ]);
    expect(r.status, r.stderr).toBe(0);
    expect(r.read()).toEqual({
      backendOrigin: "https://abc.example.co",
      publishableKey: hostedKey,
      studentOrigin: "https://students.example.org",
      expectedBackendOrigin: "https://abc.example.co",
      expectedStudentOrigin: "https://students.example.org",
    });
  });

  it.each([
    [["--backend-origin", "http://abc.example.co", "--publishable-key", hostedKey, "--student-origin", "https://s.example.org"], /backend origin.*"http:\/\/abc\.example\.co".*https/],
    [["--backend-origin", "https://abc.example.co", "--publishable-key", hostedKey, "--student-origin", "https://s.example.org/app"], /student web origin.*"https:\/\/s\.example\.org\/app".*origin only/],
    [["--backend-origin", "https://abc.example.co", "--publishable-key", hostedKey], /student web origin.*missing/],
    [["--backend-origin", "https://abc.example.co", "--publishable-key", "sb_secret_0123456789abcdefghijklmnopqrstuvwxyz", "--student-origin", "https://s.example.org"], /server-side secret key/],
    [["--backend-origin", "https://abc.example.co", "--publishable-key", "sb_publishable_short", "--student-origin", "https://s.example.org"], /46 characters/],
    [["--backend-origin", "not a url", "--publishable-key", hostedKey, "--student-origin", "https://s.example.org"], /"not a url" is not a URL/],
    [["--bogus", "x"], /Unknown option "--bogus"/],
  ])("rejects %j with a clear message and writes nothing", (args, message) => {
    const r = run(args);
    expect(r.status).toBe(1);
    expect(r.stderr).toMatch(message);
    expect(r.stderr).not.toMatch(/sb_secret_0123/);
    expect(() => r.read()).toThrow();
  });
});

describe("validateOrigin", () => {
  it.each([
    ["https://abc.example.co", "https://abc.example.co"],
    ["http://127.0.0.1:54321", "http://127.0.0.1:54321"],
    ["http://localhost:5173/", "http://localhost:5173"],
    ["http://[::1]:8080", "http://[::1]:8080"],
    ["http://127.1.2.3", "http://127.1.2.3"],
  ])("accepts %s", (value, origin) => {
    expect(validateOrigin("origin", value)).toBe(origin);
  });

  it.each([
    "http://192.168.1.10:54321",
    "http://127.0.0.1.example.com",
    "ws://127.0.0.1:54321",
    "https://user:pw@abc.example.co",
    "https://abc.example.co?x=1",
    "https://abc.example.co//",
    "https://abc.example.co/#x",
  ])("rejects %s", (value) => {
    expect(() => validateOrigin("origin", value)).toThrow(/origin/);
  });
});

it("runs through npm with no arguments", () => {
  const out = execFileSync(process.execPath, [script, "--out", join(dir, "x.json")], {
    env: { PATH: process.env.PATH ?? "", TV_BACKEND_DIR: join(dir, "none") },
    encoding: "utf8",
  });
  expect(out).toMatch(/^Wrote .*x\.json \(local backend, key from the loopback default key\)/);
});
