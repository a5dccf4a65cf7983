// A vitest reporter that lists the tests a run did not run, with the reason each gives, for
// scripts/test.sh: there every test can run, so a skipped one fails the step
// (scripts/skipped-tests.mjs reads the list). It writes only when TV_TEST_REPORTS names a folder.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Reporter, TestCase, TestModule } from "vitest/node";

export interface VitestRunReport {
  ran: number;
  skipped: Array<{ test: string; reason: string }>;
}

function reasonOf(test: TestCase): string {
  const result = test.result();
  if (result.state === "skipped" && result.note) return result.note;
  if (test.options.mode === "todo") return "marked todo";
  if (test.options.mode === "skip") return "marked skip in the code (.skip or skipIf)";
  return "not run (filtered out, or another test is marked only)";
}

export function reportOf(modules: ReadonlyArray<TestModule>): VitestRunReport {
  const report: VitestRunReport = { ran: 0, skipped: [] };
  for (const module of modules) {
    for (const test of module.children.allTests()) {
      const state = test.result().state;
      if (state === "skipped" || state === "pending") {
        const where = [module.project.name, module.relativeModuleId].filter(Boolean).join(" ");
        report.skipped.push({ test: `${where} > ${test.fullName}`, reason: reasonOf(test) });
      } else {
        report.ran += 1;
      }
    }
  }
  return report;
}

export default class SkippedTestsReporter implements Reporter {
  onTestRunEnd(modules: ReadonlyArray<TestModule>) {
    const folder = process.env.TV_TEST_REPORTS;
    if (!folder) return;
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, `vitest-${process.pid}.json`), `${JSON.stringify(reportOf(modules), null, 2)}\n`);
  }
}
