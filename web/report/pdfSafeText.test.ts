import { describe, expect, it } from "vitest";
import { pdfSafeText } from "./pdfSafeText";

describe("pdfSafeText", () => {
  it.each([
    ["plain ASCII stays", "Why is the sky blue?", "Why is the sky blue?"],
    ["a combining accent composes", "cafe\u0301", "café"],
    ["a diaeresis composes", "a\u0308", "ä"],
    ["Latin-1 letters stay", "Ærøskøbing ÿ ß", "Ærøskøbing ÿ ß"],
    ["a no-break space stays", "a\u00a0b", "a\u00a0b"],
    ["curly single quotes", "\u2018it\u2019s\u2019", "'it's'"],
    ["curly double quotes", "\u201Cquoted\u201D", '"quoted"'],
    ["en and em dashes", "1\u20132 \u2014 x", "1-2 - x"],
    ["the ellipsis", "wait\u2026", "wait..."],
    ["an emoji outside the BMP is one mark", "ok 😀", "ok ?"],
    ["an emoji with a skin tone is two", "👍🏽", "??"],
    ["an emoji with a variation selector is two", "\u2764\uFE0F", "??"],
    ["Cyrillic, one mark per letter", "Привет", "??????"],
    ["Greek", "Ωμέγα", "?????"],
    ["CJK", "你好", "??"],
    ["tab and carriage return", "a\tb\r\nc", "a?b?\nc"],
    ["C1 controls", "a\u0085b\u009f", "a?b?"],
    ["letters just past Latin-1", "\u0100\u0153", "??"],
    ["line feeds stay", "one\ntwo\n", "one\ntwo\n"],
    ["an accent that cannot compose is a mark", "q\u0301", "q?"],
    ["empty", "", ""],
  ])("%s", (_name, input, expected) => {
    expect(pdfSafeText(input)).toBe(expected);
  });
});
