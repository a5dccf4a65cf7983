// Reads a report back from its bytes with poppler's pdftotext, as a reader of the file would see it.

import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const mmPerPoint = 25.4 / 72;
// Helvetica's descent and ascent-plus-descent as poppler sizes a word's box, in ems.
const helveticaDescent = 0.207;
const helveticaBoxHeight = 0.925;

export interface PdfWord {
  page: number;
  text: string;
  /** Left end, mm from the left edge. */
  x: number;
  /** Right end, mm from the left edge. */
  right: number;
  /** Baseline, mm from the top edge (exact for Helvetica). */
  baseline: number;
}

function withFile<T>(bytes: Uint8Array, read: (path: string) => T): T {
  const dir = mkdtempSync(join(tmpdir(), "tv-report-"));
  try {
    const path = join(dir, "report.pdf");
    writeFileSync(path, bytes);
    return read(path);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** The text of each page, laid out as on paper. */
export function pdfPages(bytes: Uint8Array): string[] {
  const text = withFile(bytes, (path) => execFileSync("pdftotext", ["-layout", path, "-"], { encoding: "utf8" }));
  const pages = text.split("\f");
  if (pages[pages.length - 1].trim() === "") pages.pop();
  return pages;
}

const decode = (s: string) =>
  s.replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&amp;/g, "&");

/** Every word with its page (from 1) and position. */
export function pdfWords(bytes: Uint8Array): PdfWord[] {
  const html = withFile(bytes, (path) => execFileSync("pdftotext", ["-bbox", path, "-"], { encoding: "utf8" }));
  const words: PdfWord[] = [];
  let page = 0;
  for (const line of html.split("\n")) {
    if (line.includes("<page ")) page++;
    const m = /<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*)<\/word>/.exec(line);
    if (!m) continue;
    const [xMin, yMin, xMax, yMax] = m.slice(1, 5).map(Number);
    const size = (yMax - yMin) / helveticaBoxHeight;
    words.push({
      page,
      text: decode(m[5]),
      x: xMin * mmPerPoint,
      right: xMax * mmPerPoint,
      baseline: (yMax - helveticaDescent * size) * mmPerPoint,
    });
  }
  return words;
}

/** The raw text operands of the document, for texts whose exact spacing matters. */
export function pdfTextOperands(bytes: Uint8Array): string[] {
  const raw = Buffer.from(bytes).toString("latin1");
  return [...raw.matchAll(/\(((?:[^()\\]|\\.)*)\) Tj/g)].map((m) => m[1]);
}
