import { describe, expect, it } from "vitest";
import {
  formatCode,
  formatJoinLabel,
  questionColumns,
  reactionKinds,
  remoteCommands,
  remoteUrl,
  sessionChannelName,
  studentJoinUrl,
} from "./vocabulary";

describe("link builders", () => {
  const token = "0123456789abcdef0123456789abcdef";
  it.each([
    ["base with two trailing slashes", "https://s.example.org//", "ABC123", "https://s.example.org/s/ABC123", "s.example.org/join", `https://s.example.org/r/${token}`],
    ["base with a path", "https://s.example.org/app/", "ABC123", "https://s.example.org/app/s/ABC123", "s.example.org/app/join", `https://s.example.org/app/r/${token}`],
    ["loopback http base", "http://127.0.0.1:54323", "abc123", "http://127.0.0.1:54323/s/abc123", "127.0.0.1:54323/join", `http://127.0.0.1:54323/r/${token}`],
    ["upper-case scheme stays", "HTTPS://S.example.org/", "X", "HTTPS://S.example.org/s/X", "HTTPS://S.example.org/join", `HTTPS://S.example.org/r/${token}`],
    ["no scheme", "s.example.org///", "X", "s.example.org/s/X", "s.example.org/join", `s.example.org/r/${token}`],
  ])("%s", (_name, base, code, join, label, remote) => {
    expect(studentJoinUrl(base, code)).toBe(join);
    expect(formatJoinLabel(base)).toBe(label);
    expect(remoteUrl(base, token)).toBe(remote);
  });

  it.each([
    ["A B", "A%20B"],
    ["A/B", "A%2FB"],
    ["ÄBC", "%C3%84BC"],
    ["-_.!~*'()", "-_.!~*'()"],
    ["a?b#c&d", "a%3Fb%23c%26d"],
    ["😀", "%F0%9F%98%80"],
  ])("percent-encodes the code %j in the join link", (code, encoded) => {
    expect(studentJoinUrl("https://s.example.org", code)).toBe(`https://s.example.org/s/${encoded}`);
  });

  it("does not throw on a lone surrogate", () => {
    expect(studentJoinUrl("https://s", "A\uD800")).toBe("https://s/s/A%EF%BF%BD");
  });

  it("leaves the remote token unencoded", () => {
    expect(remoteUrl("https://s", "a b/c")).toBe("https://s/r/a b/c");
  });
});

describe("formatCode", () => {
  it.each([
    ["ABCDEF", "ABC-DEF"],
    ["ABCDE", "ABCDE"],
    ["ABCDEFG", "ABCDEFG"],
    ["", ""],
    ["A B/ÄC", "A B-/ÄC"],
    ["😀😀😀😀😀😀", "😀😀😀-😀😀😀"],
  ])("%j -> %j", (code, shown) => {
    expect(formatCode(code)).toBe(shown);
  });
});

describe("shared names", () => {
  it("keeps the question column list, reaction table and remote commands in order", () => {
    expect(questionColumns).toBe("id, session_id, body, status, votes_count, created_at, answered_at");
    expect(reactionKinds.map((r) => [r.key, r.emoji, r.label])).toEqual([
      ["like", "\u{1F44D}", "Like"],
      ["love", "\u2764\uFE0F", "Love"],
      ["laugh", "\u{1F602}", "Funny"],
      ["wow", "\u{1F62E}", "Wow"],
      ["think", "\u{1F914}", "Hmm"],
    ]);
    expect(remoteCommands).toEqual(["up", "down", "open", "close", "answer"]);
    expect(sessionChannelName("abc")).toBe("session:abc");
  });
});
