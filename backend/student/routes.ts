// Which page an address asks for. QR codes upper-case the whole link, so every prefix, code and
// token is read in either case.

export type Route =
  | { page: "join" }
  | { page: "class"; code: string }
  | { page: "remote"; token: string | null }
  | { page: "missing" };

const remoteTokenPattern = /^[0-9a-f]{32}$/i;

function decodeSegment(segment: string): string | null {
  try {
    return decodeURIComponent(segment);
  } catch {
    return null;
  }
}

/** The class code as the backend stores it: upper case, without blanks or dashes. */
export function normalizeCode(text: string): string {
  return text.replace(/[\s-]+/g, "").toUpperCase();
}

/** Six letters and digits: the shape of a class code, look-alikes included. */
export function isWellFormedCode(code: string): boolean {
  return /^[A-Z0-9]{6}$/.test(code);
}

/**
 * Every character a class code may hold: A to Z and 2 to 9 without the look-alikes 0/O and 1/I/L.
 * The backend's code generator draws from the same 31 characters.
 */
export const classCodeAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

/** A well-formed code that some class may have, that is one without a look-alike character. */
export function isIssuableCode(code: string): boolean {
  return isWellFormedCode(code) && Array.from(code).every((char) => classCodeAlphabet.includes(char));
}

export function routeOf(pathname: string): Route {
  const parts = pathname.split("/").filter((part) => part !== "");
  if (parts.length === 0) return { page: "join" };
  const head = parts[0].toLowerCase();
  if (parts.length === 1 && head === "join") return { page: "join" };
  if (parts.length === 2 && head === "s") {
    const code = decodeSegment(parts[1]);
    return code === null ? { page: "missing" } : { page: "class", code: normalizeCode(code) };
  }
  if (parts.length === 2 && head === "r") {
    // A malformed token is still the remote page, which then says the link is no longer valid.
    const token = decodeSegment(parts[1]);
    return { page: "remote", token: token !== null && remoteTokenPattern.test(token) ? token.toLowerCase() : null };
  }
  return { page: "missing" };
}

export function classPath(code: string): string {
  return `/s/${encodeURIComponent(code)}`;
}
