// @vitest-environment node
import { describe, expect, it } from "vitest";
import { bearerToken, parseRecipients, parseReportRequest } from "./request";

const id = "0b9d5c1e-3f4a-4b6c-9d7e-1f2a3b4c5d6e";

describe("parseRecipients", () => {
  it.each([
    ["a@school.example", ["a@school.example"]],
    [" a@school.example ,b@x.org,  ", ["a@school.example", "b@x.org"]],
    ["a@school.example, A@School.Example", ["a@school.example"]],
    ["first.last+tag@mail.school.example", ["first.last+tag@mail.school.example"]],
    ["a@b.c,d@e.f,g@h.i", ["a@b.c", "d@e.f", "g@h.i"]],
    ["a@b.c,d@e.f,g@h.i,j@k.l", "too_many_recipients"],
    ["", "invalid_email"],
    [" , ", "invalid_email"],
    ["not an address", "invalid_email"],
    ["a@b.c, nope", "invalid_email"],
    ["a@localhost", "invalid_email"],
    ["a@b.c\r\nBcc: victim@x.org", "invalid_email"],
    ["a@b.c\nBcc:x@y.z", "invalid_email"],
    ["Teacher <a@b.c>", "invalid_email"],
    ['"a b"@c.d', "invalid_email"],
    ["a..b@c.d", "invalid_email"],
    ["a@-b.c", "invalid_email"],
    ["a@b.c;d@e.f", "invalid_email"],
    [`${"x".repeat(65)}@b.c`, "invalid_email"],
  ])("%j", (to, expected) => {
    expect(parseRecipients(to)).toEqual(expected);
  });
});

describe("parseReportRequest", () => {
  it("reads the three fields and keeps a known zone", () => {
    expect(parseReportRequest(JSON.stringify({ sessionId: id.toUpperCase(), to: "a@b.co", timeZone: "Europe/Berlin" }))).toEqual({
      sessionId: id,
      recipients: ["a@b.co"],
      timeZone: "Europe/Berlin",
    });
  });

  it.each([
    ["not json", "invalid_request"],
    ["[]", "invalid_request"],
    [JSON.stringify({ sessionId: "x", to: "a@b.co" }), "invalid_request"],
    [JSON.stringify({ sessionId: id, to: 5 }), "invalid_email"],
    [JSON.stringify({ sessionId: id }), "invalid_email"],
  ])("refuses %s", (body, code) => {
    expect(parseReportRequest(body)).toBe(code);
  });

  it("falls back to UTC for a zone it does not know", () => {
    for (const timeZone of ["Mars/Base", "", 42, "x".repeat(100)]) {
      expect(parseReportRequest(JSON.stringify({ sessionId: id, to: "a@b.co", timeZone }))).toMatchObject({ timeZone: "UTC" });
    }
  });
});

describe("bearerToken", () => {
  it.each([
    ["Bearer abc.def-ghi_jkl", "abc.def-ghi_jkl"],
    ["bearer abc", null],
    ["Bearer ", null],
    ["Bearer a b", null],
    ["Bearer a\r\nX: y", null],
    [undefined, null],
  ])("%j", (header, token) => {
    expect(bearerToken(header)).toBe(token);
  });
});
