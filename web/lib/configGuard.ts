// Checked before any other code of the front end loads, so a wrongly configured build never talks
// to a backend it was not meant for, nor with a key that grants more than a page should hold.

export interface GuardInput {
  supabaseUrl?: string | null;
  key?: string | null;
  studentUrl?: string | null;
}

export interface ExpectedOrigins {
  supabaseUrl: string;
  studentUrl: string;
}

export type GuardResult = { ok: true } | { ok: false; reason: string };

const serverKeyPrefix = "sb_secret_";

/** True when the key is a server-side credential of the backend. Never throws. */
export function isServerKey(key: string): boolean {
  if (typeof key !== "string") return false;
  if (key.startsWith(serverKeyPrefix)) return true;
  const payload = key.split(".")[1];
  if (!payload) return false;
  try {
    const base64 = payload.replace(/-/g, "+").replace(/_/g, "/");
    const padded = base64 + "=".repeat((4 - (base64.length % 4)) % 4);
    const binary = atob(padded);
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    // Not fatal: a stray non-UTF-8 byte in some other claim must not hide a server role.
    const claims = JSON.parse(new TextDecoder().decode(bytes));
    return claims?.role === "service_role";
  } catch {
    return false;
  }
}

export function checkConfig(input: GuardInput | null | undefined, expected: ExpectedOrigins): GuardResult {
  const { supabaseUrl, key, studentUrl } = input ?? {};
  if (!supabaseUrl || !key || !studentUrl) {
    return { ok: false, reason: "Missing configuration: run `npm run setup:env`." };
  }
  if (supabaseUrl !== expected.supabaseUrl) {
    return { ok: false, reason: "Only the Tavrolin Pro Supabase project is allowed." };
  }
  if (studentUrl !== expected.studentUrl) {
    return { ok: false, reason: "The QR code may point only to the prototypes student site." };
  }
  if (isServerKey(key)) {
    return { ok: false, reason: "A server-side key must never be used here." };
  }
  return { ok: true };
}
