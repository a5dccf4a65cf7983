// Vitest configuration of the classroom benchmark (bench/classroom.sim.ts), which bench/classroom.sh
// runs inside its own stack and virtual display. It prints figures and asserts nothing about speed.

import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    root: ".",
    environment: "node",
    include: ["bench/classroom.sim.ts"],
    testTimeout: 40 * 60_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
