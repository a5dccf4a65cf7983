// The mail service as one Node module: Node cannot run TypeScript, and the service shares the report
// code of web/report with the desktop. TV_MAIL_OUT_DIR chooses the folder (default build/mail).
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

const outDir = process.env.TV_MAIL_OUT_DIR || fileURLToPath(new URL("../../build/mail", import.meta.url));

export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  publicDir: false,
  ssr: { noExternal: true, target: "node" },
  build: {
    ssr: fileURLToPath(new URL("./server.ts", import.meta.url)),
    outDir,
    emptyOutDir: true,
    target: "node20",
    minify: false,
    rolldownOptions: { output: { entryFileNames: "tv-mail.mjs", codeSplitting: false } },
  },
});
