import { readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync, constants as zlibConstants, gzipSync } from "node:zlib";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import { readBuildSettings } from "../../scripts/build-settings.mjs";

// The student site reads the same build settings as the desktop front end, so the backend that the
// QR codes lead students to is the one the teacher's program talks to. TV_BUILD_SETTINGS and
// TV_STUDENT_OUT_DIR let a test stack build a private copy against its own backend.
const settings = readBuildSettings(process.env.TV_BUILD_SETTINGS || undefined);
const outDir = process.env.TV_STUDENT_OUT_DIR || fileURLToPath(new URL("./dist", import.meta.url));

// Phones on a weak school network: every text file also goes out pre-compressed (.br and .gz beside
// it), which the gateway serves to browsers that accept them, so nothing is compressed per request.
function precompress(): Plugin {
  const compressible = /\.(js|mjs|css|html|svg|json|txt)$/;
  const walk = (dir: string): string[] =>
    readdirSync(dir).flatMap((name) => {
      const path = join(dir, name);
      return statSync(path).isDirectory() ? walk(path) : [path];
    });
  return {
    name: "tv-precompress",
    apply: "build",
    writeBundle() {
      for (const file of walk(outDir)) {
        if (!compressible.test(file)) continue;
        const raw = readFileSync(file);
        if (raw.length < 512) continue;
        writeFileSync(`${file}.gz`, gzipSync(raw, { level: 9 }));
        writeFileSync(
          `${file}.br`,
          brotliCompressSync(raw, { params: { [zlibConstants.BROTLI_PARAM_QUALITY]: 11, [zlibConstants.BROTLI_PARAM_SIZE_HINT]: raw.length } }),
        );
      }
    },
  };
}

export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  // Absolute asset paths: the page is served under /s/…, /r/… and /join alike.
  base: "/",
  publicDir: false,
  plugins: [react(), precompress()],
  define: {
    // Only what the site needs: the backend it talks to and the key every request carries.
    __TV_BUILD_SETTINGS__: JSON.stringify({
      backendOrigin: settings.backendOrigin,
      publishableKey: settings.publishableKey,
      studentOrigin: "",
      expectedBackendOrigin: "",
      expectedStudentOrigin: "",
    }),
  },
  build: {
    outDir,
    emptyOutDir: true,
    target: "es2022",
    // One script for the whole site: a phone on a slow network pays for round trips more than bytes.
    modulePreload: { polyfill: false },
  },
});
