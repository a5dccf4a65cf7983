// Vitest configuration of the slow-network start benchmark (bench/start-on-slow-network.sim.ts),
// which bench/start-on-slow-network.sh runs inside its own stack, relay and virtual display. It prints
// figures and asserts nothing about speed.

import { defineConfig } from "vitest/config";

const launches = Number(process.env.TV_SLOWSTART_LAUNCHES ?? 20);

export default defineConfig({
  test: {
    root: ".",
    environment: "node",
    include: ["bench/start-on-slow-network.sim.ts"],
    // Each launch is bounded at about two and a half minutes (start, 60-95 s of watching, exit).
    testTimeout: (Number.isInteger(launches) && launches > 0 ? launches : 20) * 180_000 + 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
    // Progress lines and the table go straight to the terminal, as the launches run.
    disableConsoleIntercept: true,
  },
});
