// Vitest configuration of the live model's benchmarks (bench/model-*.bench.tsx). They print figures
// and assert nothing about speed; see each file's header for the command.

import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { loopbackDefaults } from "../scripts/build-settings.mjs";

export default defineConfig({
  plugins: [react()],
  define: { __TV_BUILD_SETTINGS__: JSON.stringify(loopbackDefaults) },
  test: {
    root: ".",
    environment: "jsdom",
    include: ["bench/model-*.bench.tsx"],
    testTimeout: 300_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
