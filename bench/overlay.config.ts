// Vitest configuration of the overlay benchmark (bench/overlay.sim.ts), which bench/overlay.sh runs
// inside its own stack and virtual display. It prints figures and asserts nothing about speed.

import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    root: ".",
    environment: "node",
    include: ["bench/overlay.sim.ts"],
    testTimeout: 15 * 60_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
