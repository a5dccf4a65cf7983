import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { readBuildSettings } from "./scripts/build-settings.mjs";

// The same file feeds the native build's content security policy, so the page's guard and the
// shell's policy can never name different origins.
// TV_BUILD_SETTINGS and TV_WEB_OUT_DIR let a test stack build a private copy against its own
// backend without touching the teacher's build.
const settings = readBuildSettings(process.env.TV_BUILD_SETTINGS || undefined);
const outDir = process.env.TV_WEB_OUT_DIR || "dist";

const inPackage = (name: string) => (id: string) => id.includes(`/node_modules/${name}/`);

export default defineConfig({
  // Absolute, so the build works from any working directory.
  root: fileURLToPath(new URL("./web", import.meta.url)),
  // Absolute asset paths: a browser tab may open the page under any path.
  base: "/",
  publicDir: false,
  plugins: [react(), tailwindcss()],
  define: {
    __TV_BUILD_SETTINGS__: JSON.stringify(settings),
  },
  build: {
    outDir,
    emptyOutDir: true,
    manifest: true,
    target: "es2022",
    rolldownOptions: {
      output: {
        // Named module groups: every page shares the small runtime chunks, and only the roots that
        // hold the live class model ever pull in the backend client.
        codeSplitting: {
          // A group must not swallow what its modules import (the build settings, say), or the
          // boot module would have to fetch the backend chunk just to read them.
          includeDependenciesRecursively: false,
          groups: [
            { name: "react", test: (id: string) => inPackage("react")(id) || inPackage("scheduler")(id) },
            { name: "react-dom", test: inPackage("react-dom") },
            { name: "shell", test: /\/web\/lib\/shell\.ts$/ },
            { name: "backend", test: (id: string) => inPackage("@supabase")(id) || /\/web\/lib\/backendClient\.ts$/.test(id) },
            { name: "lab", test: /\/web\/lab\// },
            { name: "presenter", test: /\/web\/presenter\/(?!OverlayApp\.tsx$)/ },
          ],
        },
      },
    },
  },
});
