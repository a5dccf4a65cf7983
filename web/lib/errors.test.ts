import { describe, expect, it } from "vitest";
import { errorCodeOf, errorMessage, errorMessages } from "./errors";

const noConnection = "No connection. Check your network.";
const generic = "Something went wrong. Please try again.";

describe("errorMessages", () => {
  it("has the 31 codes with plain ASCII apostrophes", () => {
    expect(Object.keys(errorMessages)).toHaveLength(31);
    for (const text of Object.values(errorMessages)) expect(text).not.toMatch(/[\u2018\u2019]/);
  });
});

describe("errorCodeOf", () => {
  it.each([
    [{ message: "SESSION_CLOSED", code: "P0001" }, "SESSION_CLOSED"],
    [{ message: "session_closed" }, undefined],
    [{ message: " SESSION_CLOSED " }, undefined],
    [{ message: "toString" }, undefined],
    [{ message: "constructor" }, undefined],
    [{ code: "SESSION_CLOSED" }, undefined],
    [null, undefined],
    ["SESSION_CLOSED", undefined],
  ])("%j -> %j", (error, code) => {
    expect(errorCodeOf(error)).toBe(code);
  });
});

describe("errorMessage", () => {
  it.each([
    ["a catalogue code", { message: "SESSION_CLOSED" }, "This class has ended."],
    ["another code", { message: "REMOTE_NOT_FOUND" }, "This remote is not active. Scan the remote QR code again."],
    ["a code as an Error's message", new Error("RATE_LIMITED"), "You're going too fast. Try again in a few seconds."],
    ["a code in lower case", { message: "session_closed" }, generic],
    ["a code with blanks around it", { message: " SESSION_CLOSED" }, generic],
    ["a prototype member name", { message: "hasOwnProperty" }, generic],
    ["Chromium's failed request", new TypeError("Failed to fetch"), noConnection],
    ["fetch in mixed case", { message: "TypeError: FeTcH failed" }, noConnection],
    ["Firefox's failed request", { message: "NetworkError when attempting to fetch resource." }, noConnection],
    ["WebKit's failed request (table read)", { message: "TypeError: Load failed", details: "", hint: "", code: "" }, noConnection],
    ["WebKit's failed request (sign-in)", Object.assign(new Error("Load failed"), { status: 0 }), noConnection],
    ["any network failure of the client, whatever the text", { message: "The network connection was lost.", status: 0 }, noConnection],
    ["a server failure with a status", { message: "{}", status: 503 }, generic],
    ["an unknown error text", { message: "duplicate key value" }, generic],
    ["an object without message", { code: "P0001" }, generic],
    ["a message that is not text", { message: 42 }, generic],
    ["null", null, generic],
    ["undefined", undefined, generic],
    ["a bare string", "Failed to fetch", generic],
  ])("%s", (_name, error, text) => {
    expect(errorMessage(error)).toBe(text);
  });

  it("never throws, even on an error whose message getter throws", () => {
    const hostile = {
      get message(): string {
        throw new Error("boom");
      },
    };
    expect(errorMessage(hostile)).toBe(generic);
  });
});
