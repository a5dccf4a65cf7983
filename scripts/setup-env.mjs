#!/usr/bin/env node
// Writes config/build-settings.json, the one file that both the front-end build and the native
// build read.
//
//   npm run setup:env
//       the local backend: loopback origins and the publishable key it generated
//       (TV_BACKEND_DIR, TV_GATEWAY_PORT and TV_STUDENT_PORT as for scripts/local-backend.sh)
//   npm run setup:env -- --backend-origin https://<project>.example.co \
//       --publishable-key sb_publishable_... --student-origin https://students.example.org \
//       [--expected-backend-origin ...] [--expected-student-origin ...]
//       a production build against a hosted project
import { existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { loopbackDefaultKey, loopbackGatewayPort, loopbackStudentPort, repoRoot, settingsPath } from "./build-settings.mjs";

const publishablePrefix = "sb_publishable_";
const publishableKeyLength = 46;

export class SetupError extends Error {}

export function isLoopbackHost(hostname) {
  if (hostname === "localhost" || hostname === "[::1]") return true;
  return /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(hostname);
}

/** Returns the origin in canonical form, or throws a SetupError naming the bad value. */
export function validateOrigin(name, value) {
  if (typeof value !== "string" || value === "") throw new SetupError(`${name} is missing.`);
  let url;
  try {
    url = new URL(value);
  } catch {
    throw new SetupError(`${name} "${value}" is not a URL; write an origin such as https://example.org.`);
  }
  if (url.protocol !== "https:" && !(url.protocol === "http:" && isLoopbackHost(url.hostname))) {
    throw new SetupError(`${name} "${value}" must use https (plain http is allowed only for a loopback host such as 127.0.0.1).`);
  }
  if (url.username || url.password || url.search || url.hash || (url.pathname !== "/" && url.pathname !== "")) {
    throw new SetupError(`${name} "${value}" must be an origin only: no path, query, fragment or user name.`);
  }
  return url.origin;
}

export function validatePublishableKey(value) {
  if (typeof value !== "string" || value === "") throw new SetupError("The publishable key is missing.");
  // Never echo a rejected key: it may be a secret pasted by mistake.
  if (value.startsWith("sb_secret_")) {
    throw new SetupError("The key given is a server-side secret key; give the project's publishable key instead.");
  }
  if (!value.startsWith(publishablePrefix) || value.length !== publishableKeyLength || !/^[A-Za-z0-9_-]+$/.test(value)) {
    throw new SetupError(
      `The publishable key must be ${publishableKeyLength} characters starting with "${publishablePrefix}" (letters, digits, "_" and "-").`,
    );
  }
  return value;
}

function portFrom(env, name, fallback) {
  const raw = env[name];
  if (raw === undefined || raw === "") return fallback;
  const port = Number(raw);
  if (!Number.isInteger(port) || port < 1 || port > 65535) throw new SetupError(`${name} "${raw}" is not a port number.`);
  return port;
}

/** The key the local backend generated, or the loopback default while it has not run yet. */
export function localPublishableKey(backendDir) {
  const keysPath = join(backendDir, "keys.json");
  if (!existsSync(keysPath)) return { key: loopbackDefaultKey, source: "the loopback default key" };
  let keys;
  try {
    keys = JSON.parse(readFileSync(keysPath, "utf8"));
  } catch (err) {
    throw new SetupError(`${keysPath} is not valid JSON (${err.message}); remove it and start the local backend again.`);
  }
  try {
    return { key: validatePublishableKey(keys?.publishable_key), source: keysPath };
  } catch (err) {
    throw new SetupError(`${keysPath}: ${err.message}`);
  }
}

export function localSettings(env = process.env) {
  const backendDir = resolve(env.TV_BACKEND_DIR || join(repoRoot, ".data", "backend"));
  const backendOrigin = `http://127.0.0.1:${portFrom(env, "TV_GATEWAY_PORT", loopbackGatewayPort)}`;
  const studentOrigin = `http://127.0.0.1:${portFrom(env, "TV_STUDENT_PORT", loopbackStudentPort)}`;
  const { key, source } = localPublishableKey(backendDir);
  return {
    settings: {
      backendOrigin,
      publishableKey: key,
      studentOrigin,
      expectedBackendOrigin: backendOrigin,
      expectedStudentOrigin: studentOrigin,
    },
    keySource: source,
  };
}

const optionNames = {
  "--backend-origin": "backendOrigin",
  "--publishable-key": "publishableKey",
  "--student-origin": "studentOrigin",
  "--expected-backend-origin": "expectedBackendOrigin",
  "--expected-student-origin": "expectedStudentOrigin",
  "--out": "out",
};

export function parseArgs(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i++) {
    let arg = argv[i];
    let value;
    const eq = arg.indexOf("=");
    if (eq > 0) {
      value = arg.slice(eq + 1);
      arg = arg.slice(0, eq);
    }
    const name = optionNames[arg];
    if (!name) throw new SetupError(`Unknown option "${arg}". Options: ${Object.keys(optionNames).join(", ")}.`);
    if (value === undefined) {
      if (i + 1 >= argv.length) throw new SetupError(`Option ${arg} needs a value.`);
      value = argv[++i];
    }
    options[name] = value;
  }
  return options;
}

export function productionSettings(options) {
  const backendOrigin = validateOrigin("The backend origin (--backend-origin)", options.backendOrigin);
  const studentOrigin = validateOrigin("The student web origin (--student-origin)", options.studentOrigin);
  return {
    backendOrigin,
    publishableKey: validatePublishableKey(options.publishableKey),
    studentOrigin,
    expectedBackendOrigin:
      options.expectedBackendOrigin === undefined
        ? backendOrigin
        : validateOrigin("The expected backend origin (--expected-backend-origin)", options.expectedBackendOrigin),
    expectedStudentOrigin:
      options.expectedStudentOrigin === undefined
        ? studentOrigin
        : validateOrigin("The expected student web origin (--expected-student-origin)", options.expectedStudentOrigin),
  };
}

export function writeSettings(path, settings) {
  mkdirSync(dirname(path), { recursive: true });
  const tmp = `${path}.${process.pid}.tmp`;
  writeFileSync(tmp, `${JSON.stringify(settings, null, 2)}\n`);
  renameSync(tmp, path);
}

export function main(argv = process.argv.slice(2), env = process.env) {
  const options = parseArgs(argv);
  const out = options.out ? resolve(options.out) : settingsPath;
  delete options.out;
  let settings;
  let note;
  if (Object.keys(options).length === 0) {
    const local = localSettings(env);
    settings = local.settings;
    note = `local backend, key from ${local.keySource}`;
  } else {
    settings = productionSettings(options);
    note = "hosted backend";
  }
  writeSettings(out, settings);
  return `Wrote ${out} (${note}): backend ${settings.backendOrigin}, student site ${settings.studentOrigin}.`;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  try {
    console.log(main());
  } catch (err) {
    if (!(err instanceof SetupError)) throw err;
    console.error(`setup:env: ${err.message}`);
    process.exit(1);
  }
}
