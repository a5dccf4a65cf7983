// Where report mail goes out: the relay, read from the local backend's mail settings file on every
// request, so that setting a relay needs no restart. No relay means `not_configured`.
import { readFileSync } from "node:fs";

export type RelaySecurity = "starttls" | "tls" | "none";

export interface RelaySettings {
  host: string;
  port: number;
  security: RelaySecurity;
  user: string | null;
  /** Read from the password file named in the settings; never logged, never answered. */
  password: string | null;
  from: string;
}

export class SettingsError extends Error {}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * The relay of the settings file at `path`, or null when the file does not exist or names no relay.
 * Throws a SettingsError (whose text never holds the password) for a file that cannot be used.
 */
export function readRelaySettings(path: string | null): RelaySettings | null {
  if (!path) return null;
  let raw: string;
  try {
    raw = readFileSync(path, "utf8");
  } catch (err) {
    if ((err as NodeJS.ErrnoException).code === "ENOENT") return null;
    throw new SettingsError(`cannot read the mail settings ${path}: ${(err as Error).message}`);
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    throw new SettingsError(`the mail settings ${path} are not valid JSON`);
  }
  if (!isRecord(parsed)) throw new SettingsError(`the mail settings ${path} must hold a JSON object`);
  const { host, port, security = "starttls", user, passwordFile, from } = parsed;
  if (host === undefined || host === null || host === "") return null;
  if (typeof host !== "string" || /[\s/]/.test(host)) throw new SettingsError(`"host" in ${path} must be a host name`);
  const defaultPort = security === "tls" ? 465 : 587;
  const portNumber = port === undefined ? defaultPort : port;
  if (typeof portNumber !== "number" || !Number.isInteger(portNumber) || portNumber < 1 || portNumber > 65535)
    throw new SettingsError(`"port" in ${path} must be a port number`);
  if (security !== "starttls" && security !== "tls" && security !== "none")
    throw new SettingsError(`"security" in ${path} must be "starttls", "tls" or "none"`);
  if (typeof from !== "string" || from.trim() === "" || /[\r\n]/.test(from))
    throw new SettingsError(`"from" in ${path} must be the sender address, e.g. "Tavrolin <reports@school.example>"`);
  if (user !== undefined && user !== null && typeof user !== "string") throw new SettingsError(`"user" in ${path} must be text`);
  let password: string | null = null;
  if (passwordFile !== undefined && passwordFile !== null) {
    if (typeof passwordFile !== "string") throw new SettingsError(`"passwordFile" in ${path} must be a file path`);
    try {
      password = readFileSync(passwordFile, "utf8").replace(/\r?\n$/, "");
    } catch (err) {
      throw new SettingsError(`cannot read the relay password file ${passwordFile}: ${(err as NodeJS.ErrnoException).code ?? "error"}`);
    }
  }
  return { host, port: portNumber, security, user: typeof user === "string" && user !== "" ? user : null, password, from: from.trim() };
}
