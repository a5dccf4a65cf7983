// The report uses only the standard PDF fonts in WinAnsi encoding, so every text that comes from a
// class is folded to what those fonts can show before it is drawn.

const replacements: Record<string, string> = {
  "\u2018": "'",
  "\u2019": "'",
  "\u201C": '"',
  "\u201D": '"',
  "\u2013": "-",
  "\u2014": "-",
  "\u2026": "...",
};

function isDrawable(codePoint: number): boolean {
  return codePoint === 0x0a || (codePoint >= 0x20 && codePoint <= 0x7e) || (codePoint >= 0xa0 && codePoint <= 0xff);
}

/**
 * Folds a text to Latin-1: composed accents, plain quotes and dashes, and one "?" for each code
 * point that cannot be drawn (so an emoji with a variation selector gives two). Line feeds stay.
 */
export function pdfSafeText(text: string): string {
  let out = "";
  for (const ch of text.normalize("NFC")) {
    const replacement = replacements[ch];
    if (replacement !== undefined) out += replacement;
    else out += isDrawable(ch.codePointAt(0)!) ? ch : "?";
  }
  return out;
}
