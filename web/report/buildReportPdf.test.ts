// @vitest-environment node
import { describe, expect, it } from "vitest";
import { buildReportPdf } from "./buildReportPdf";
import { minute, question, session } from "./testing/fixtures";
import { pdfPages, pdfTextOperands, pdfWords, type PdfWord } from "./testing/pdfText";

const utc = { timeZone: "UTC" };
const squash = (text: string) => text.replace(/\s+/g, " ");

/** The # column of the table in reading order: numbers at x 18 with a vote count on their line. */
function numbers(words: PdfWord[]): number[] {
  const onRow = (w: PdfWord) => words.some((v) => v.page === w.page && v.baseline === w.baseline && Math.abs(v.x - 148) < 0.5);
  return words.filter((w) => Math.abs(w.x - 18) < 0.5 && /^\d+$/.test(w.text) && onRow(w)).map((w) => Number(w.text));
}

function lines(count: number, prefix = "line"): string {
  return Array.from({ length: count }, (_, i) => `${prefix} ${String(i + 1).padStart(2, "0")}`).join("\n");
}

describe("buildReportPdf totals and notes", () => {
  it("counts listed, answered, still open and votes, leaving hidden questions out", () => {
    const pdf = buildReportPdf(
      session(),
      [
        question({ status: "answered", votes_count: 4 }),
        question({ status: "active", votes_count: 2 }),
        question({ status: "active", votes_count: 0 }),
        question({ status: "hidden", votes_count: 50 }),
        question({ status: "hidden", votes_count: 1 }),
      ],
      utc,
    );
    const text = squash(pdfPages(pdf)[0]);
    expect(text).toMatch(/3 1 2 6 questions answered still open votes/);
    expect(text).toContain("2 questions were hidden by the teacher and are not listed.");
  });

  it("uses the singular for exactly one question, one vote and one hidden question", () => {
    const pdf = buildReportPdf(session(), [question({ votes_count: 1 }), question({ status: "hidden" })], utc);
    const text = squash(pdfPages(pdf)[0]);
    expect(text).toMatch(/1 0 1 1 question answered still open vote /);
    expect(text).toContain("1 question was hidden by the teacher and is not listed.");
  });

  it.each([
    ["an empty class", [], false],
    ["a class whose questions are all hidden", [question({ status: "hidden" }), question({ status: "hidden" })], true],
  ])("%s shows zeros, the empty text and the hidden note only when something was hidden", (_name, rows, noted) => {
    const pdf = buildReportPdf(session(), rows, utc);
    const pages = pdfPages(pdf);
    expect(pages).toHaveLength(1);
    expect(squash(pages[0])).toMatch(/0 0 0 0 questions answered still open votes/);
    const words = pdfWords(pdf);
    const empty = words.find((w) => w.text === "No")!;
    expect(empty.baseline).toBeCloseTo(50 + 49.5, 1);
    const note = words.find((w) => w.text === "hidden");
    if (noted) {
      expect(squash(pages[0])).toContain("2 questions were hidden by the teacher and are not listed.");
      expect(note!.baseline).toBeCloseTo(empty.baseline + 8, 1);
    } else {
      expect(note).toBeUndefined();
    }
  });
});

describe("buildReportPdf header", () => {
  it.each([
    ["a finished class", "2025-03-03T14:50:00Z", "Monday, 3 March 2025, 14:05 - 14:50   |   Code ABC-DEF"],
    ["a class without an end", null, "Monday, 3 March 2025, 14:05   |   Code ABC-DEF"],
  ])("writes the date line of %s", (_name, closed_at, expected) => {
    const operands = pdfTextOperands(buildReportPdf(session({ closed_at }), [], utc));
    // The en-GB data of some engines puts no comma after the weekday.
    expect(operands.map((t) => t.replace(/^Monday /, "Monday, "))).toContain(expected);
  });

  it.each(["ABCDE", "ABCDEFG"])("prints the code %s unchanged", (code) => {
    expect(squash(pdfPages(buildReportPdf(session({ code }), [], utc))[0])).toContain(`| Code ${code} `);
  });

  it("moves everything from the cards down by 4 mm under a title, folded and kept on its one line", () => {
    const rows = [question({ body: "First" })];
    const plain = pdfWords(buildReportPdf(session(), rows, utc));
    const titled = pdfWords(buildReportPdf(session({ title: "Physics “7B”\nwaves 😀" }), rows, utc));
    const at = (words: PdfWord[], text: string) => words.find((w) => w.text === text)!.baseline;

    expect(at(plain, "First")).toBeCloseTo(95.5, 1);
    expect(at(titled, "First")).toBeCloseTo(99.5, 1);
    for (const word of ["answered", "most", "QUESTION"]) {
      expect(at(titled, word) - at(plain, word)).toBeCloseTo(4, 1);
    }
    expect(titled.filter((w) => Math.abs(w.baseline - 47) < 0.2).map((w) => w.text)).toEqual(["Physics", '"7B"', "waves", "?"]);
  });
});

describe("buildReportPdf question table", () => {
  it("lists by votes, then by time asked, keeping the given order for full ties", () => {
    const rows = [
      question({ body: "Late two", votes_count: 2, created_at: minute(9) }),
      question({ body: "None", votes_count: 0, created_at: minute(0) }),
      question({ body: "Tie first", votes_count: 1, created_at: minute(5) }),
      question({ body: "Early two", votes_count: 2, created_at: minute(3) }),
      question({ body: "Tie second", votes_count: 1, created_at: minute(5) }),
      question({ body: "Hidden top", votes_count: 9, created_at: minute(1), status: "hidden" }),
    ];
    const bodies = pdfWords(buildReportPdf(session(), rows, utc))
      .filter((w) => Math.abs(w.x - 27) < 0.5 && w.baseline > 90)
      .map((w) => w.text);
    expect(bodies).toEqual(["Early", "Late", "Tie", "Tie", "None"]);
    const text = squash(pdfPages(buildReportPdf(session(), rows, utc))[0]);
    expect(text).toMatch(/Tie first .*Tie second/);
  });

  it("shows each row's number, votes, status and the time it was asked", () => {
    const rows = [
      question({ body: "Asked first", votes_count: 3, status: "answered", created_at: "2025-03-03T14:07:00Z", answered_at: "2025-03-03T14:40:00Z" }),
      question({ body: "Asked later", votes_count: 1, created_at: "2025-03-03T14:21:00Z" }),
    ];
    const text = pdfPages(buildReportPdf(session(), rows, utc))[0];
    expect(text).toMatch(/1\s+Asked first\s+3\s+Answered\s+14:07\n/);
    expect(text).toMatch(/2\s+Asked later\s+1\s+Open\s+14:21\n/);
    expect(text).not.toContain("14:40");
  });

  it("folds bodies to Latin-1 and keeps their line breaks", () => {
    const body = "Cafe\u0301 \u201Cquote\u201D \u2014 done\u2026 😀\nПривет\tend";
    const text = pdfPages(buildReportPdf(session(), [question({ body })], utc))[0];
    expect(text).toContain('Café "quote" - done... ?');
    expect(text).toMatch(/\n\s+\?\?\?\?\?\?\?end\n/);
  });

  it("breaks one long word into pieces that fit the 117 mm column", () => {
    const word = "W".repeat(200);
    const pieces = pdfWords(buildReportPdf(session(), [question({ body: word })], utc)).filter((w) => /^W+$/.test(w.text));
    expect(pieces.length).toBeGreaterThan(1);
    expect(pieces.map((w) => w.text).join("")).toBe(word);
    for (const piece of pieces) expect(piece.right).toBeLessThanOrEqual(27 + 117 + 0.01);
  });

  it.each([
    // [lines of the first row, title, page where it lands]
    [36, null, 1],
    [37, null, 2],
    [35, "Physics", 1],
    [36, "Physics", 2],
  ])("puts a first row of %i lines (title %s) on page %i", (count, title, page) => {
    const words = pdfWords(buildReportPdf(session({ title }), [question({ body: lines(count) })], utc));
    const body = words.filter((w) => w.text === "line");
    expect(body).toHaveLength(count);
    expect(new Set(body.map((w) => w.page))).toEqual(new Set([page]));
    if (page === 2) expect(body[0].baseline).toBeCloseTo(32.5, 1);
  });

  it("numbers rows across pages and puts the headers and footers on every page", () => {
    const rows = Array.from({ length: 120 }, (_, i) => question({ body: `Row body ${i}`, votes_count: 120 - i }));
    const pdf = buildReportPdf(session(), rows, utc);
    const pages = pdfPages(pdf);
    expect(pages.length).toBeGreaterThanOrEqual(3);
    pages.forEach((page, i) => {
      expect(page).toMatch(/#\s+QUESTION\s+VOTES\s+STATUS\s+TIME/);
      expect(page).toContain("Anonymous questions from Tavrolin Rozirozora. Students are not identified.");
      expect(page).toContain(`Page ${i + 1} of ${pages.length}`);
    });
    const words = pdfWords(pdf);
    expect(numbers(words)).toEqual(rows.map((_, i) => i + 1));
    const pageNumbers = words.filter((w) => w.text === "of" && w.baseline > 280);
    for (const of of pageNumbers) {
      const last = words.find((w) => w.page === of.page && w.baseline === of.baseline && w.x > of.x)!;
      expect(Math.abs(last.right - 192)).toBeLessThan(0.25);
    }
    for (const w of words.filter((w) => w.text.startsWith("Row"))) expect(w.baseline).toBeLessThanOrEqual(275);
  });

  it("continues a question too tall for any page so that none of its lines, nor the note after it, is lost", () => {
    const rows = [
      question({ body: "Short before", votes_count: 5 }),
      question({ body: lines(60), votes_count: 3 }),
      question({ body: lines(110, "more"), votes_count: 1 }),
      question({ body: "Short after", votes_count: 0 }),
      question({ status: "hidden" }),
    ];
    const pdf = buildReportPdf(session(), rows, utc);
    const words = pdfWords(pdf);
    const text = pdfPages(pdf).join("\n");

    for (const prefix of ["line", "more"]) {
      const seen = text.match(new RegExp(`${prefix} \\d\\d\\d?`, "g"))!;
      const expected = lines(prefix === "line" ? 60 : 110, prefix).split("\n");
      expect(seen).toEqual(expected);
    }
    // Nothing runs into the footer or off the page.
    for (const w of words.filter((w) => w.text === "line" || w.text === "more")) {
      expect(w.baseline).toBeLessThanOrEqual(275);
    }
    expect(numbers(words)).toEqual([1, 2, 3, 4]);
    expect(text).toContain("Short after");
    expect(text).toContain("1 question was hidden by the teacher and is not listed.");
  });
});
