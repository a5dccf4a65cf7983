// Reading and checking the one build-settings file shared by the front end and the native build.
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

export const repoRoot = join(dirname(fileURLToPath(import.meta.url)), "..");
export const settingsPath = join(repoRoot, "config", "build-settings.json");

export const loopbackGatewayPort = 54321;
export const loopbackStudentPort = 54323;
export const loopbackBackendOrigin = `http://127.0.0.1:${loopbackGatewayPort}`;
export const loopbackStudentOrigin = `http://127.0.0.1:${loopbackStudentPort}`;
// A well-formed publishable key that only the local backend could ever accept; replaced by the
// key the local backend generated as soon as that exists.
export const loopbackDefaultKey = "sb_publishable_loopbackDefaultKeyForLocal00000";

export const loopbackDefaults = Object.freeze({
  backendOrigin: loopbackBackendOrigin,
  publishableKey: loopbackDefaultKey,
  studentOrigin: loopbackStudentOrigin,
  expectedBackendOrigin: loopbackBackendOrigin,
  expectedStudentOrigin: loopbackStudentOrigin,
});

const settingKeys = Object.keys(loopbackDefaults);

/** Reads config/build-settings.json; the loopback defaults when the file does not exist yet. */
export function readBuildSettings(path = settingsPath) {
  if (!existsSync(path)) return { ...loopbackDefaults };
  let parsed;
  try {
    parsed = JSON.parse(readFileSync(path, "utf8"));
  } catch (err) {
    throw new Error(`${path} is not valid JSON (${err.message}); run \`npm run setup:env\` to rewrite it.`);
  }
  const out = {};
  for (const key of settingKeys) {
    const value = parsed?.[key];
    // The guard blocks empty values at run time with a clear message, so pass them through.
    out[key] = typeof value === "string" ? value : "";
  }
  return out;
}
