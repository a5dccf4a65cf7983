import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { loopbackDefaults } from "./scripts/build-settings.mjs";

// Tests never depend on the machine's generated settings file: they see the loopback defaults.
const define = { __TV_BUILD_SETTINGS__: JSON.stringify(loopbackDefaults) };

export default defineConfig({
  test: {
    // The second lists what did not run (with the reason) for scripts/test.sh, which fails on it.
    reporters: ["default", "./scripts/skipped-tests-reporter.ts"],
    projects: [
      {
        plugins: [react()],
        define,
        test: {
          name: "web",
          root: ".",
          environment: "jsdom",
          include: [
            "web/**/*.test.ts",
            "web/**/*.test.tsx",
            "scripts/**/*.test.ts",
            "backend/student/**/*.test.ts",
            "backend/student/**/*.test.tsx",
            "backend/mail/**/*.test.ts",
          ],
          exclude: ["web/dist/**", "node_modules/**"],
          setupFiles: ["./web/test/setup.ts"],
          // A limit against a hung test, not a speed goal: on a busy machine a render test of a
          // 500-question list can take several seconds.
          testTimeout: 30_000,
        },
      },
      {
        plugins: [react()],
        define,
        test: {
          name: "backend",
          root: ".",
          // Model tests that render hooks switch to jsdom per file with `// @vitest-environment jsdom`.
          environment: "node",
          include: ["tests/backend/**/*.test.ts", "tests/model/**/*.test.ts", "tests/model/**/*.test.tsx"],
          setupFiles: ["./web/test/setup-backend.ts"],
          testTimeout: 60_000,
          hookTimeout: 120_000,
          fileParallelism: false,
        },
      },
      {
        plugins: [react()],
        define,
        test: {
          // The real program under a virtual display, Chromium and a private backend with its own
          // build (scripts/test-e2e.sh sets them up).
          name: "e2e",
          root: ".",
          environment: "node",
          include: ["tests/e2e/**/*.test.ts"],
          testTimeout: 180_000,
          hookTimeout: 180_000,
          fileParallelism: false,
        },
      },
    ],
  },
});
