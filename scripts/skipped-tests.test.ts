// @vitest-environment node
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { skippedInFolder, skippedInJunit, skippedInTap } from "./skipped-tests.mjs";

const repo = join(__dirname, "..");
const fixtures = join(repo, "tests", "fixtures", "test-reports");
let dir: string;

beforeEach(() => {
  dir = mkdtempSync(join(tmpdir(), "tv-skipped-tests-"));
});
afterEach(() => {
  rmSync(dir, { recursive: true, force: true });
});

describe("the vitest reporter", () => {
  it("lists every test that did not run with its reason, and counts the ones that ran", () => {
    const run = spawnSync(process.execPath, [join(repo, "node_modules", "vitest", "vitest.mjs"), "run", "-c", join(fixtures, "vitest.config.mjs")], {
      cwd: repo,
      env: { ...process.env, TV_TEST_REPORTS: dir },
      encoding: "utf8",
      timeout: 60_000,
    });
    expect(run.status, run.stderr).toBe(0);
    const { reports, skipped } = skippedInFolder(dir);
    expect(reports).toBe(1);
    expect(skipped).toEqual([
      { test: "skips.fixture.ts > a suite > skips itself with a reason", reason: "the mail service does not run" },
      { test: "skips.fixture.ts > a suite > is marked skip", reason: "marked skip in the code (.skip or skipIf)" },
      { test: "skips.fixture.ts > a suite > is marked todo", reason: "marked todo" },
      { test: "skips.fixture.ts > a skipped suite > is inside it", reason: "marked skip in the code (.skip or skipIf)" },
    ]);
  });
});

describe("reading ctest's JUnit report", () => {
  it("names each GoogleTest skip with its message and leaves out the tests that ran", () => {
    const xml = readFileSync(join(fixtures, "ctest-gtest-skip.xml"), "utf8");
    expect(skippedInJunit(xml, "shell-native")).toEqual([
      { test: "shell-native > Tools.Skips", reason: 'xdotool is not installed & <so> "quoted"' },
      { test: "shell-native > Fix.InFixture", reason: "no DISPLAY" },
    ]);
  });

  it("names a test ctest did not run without a GoogleTest message by its status", () => {
    const xml = `<testsuite><testcase name="Old.Disabled" status="disabled"/><testcase name="Ran" status="run"/></testsuite>`;
    expect(skippedInJunit(xml, "gateway")).toEqual([{ test: "gateway > Old.Disabled", reason: "ctest status disabled" }]);
  });

  it("refuses a report that is not XML", () => {
    expect(() => skippedInJunit("<testsuite><testcase", "gateway")).toThrow(/gateway is not well-formed XML/);
  });
});

describe("reading TAP", () => {
  it.each([
    ["a pgTAP skip without a description", "ok 4 # SKIP the relay is not set", [{ test: "f > test 4", reason: "SKIP: the relay is not set" }]],
    ["a skip with a description", "ok 2 - joins a class # skip no student", [{ test: "f > joins a class", reason: "SKIP: no student" }]],
    ["a todo that fails", "not ok 7 - counts votes # TODO later", [{ test: "f > counts votes", reason: "TODO: later" }]],
    ["a todo that passes", "    ok 1 - nested # todo", [{ test: "f > nested", reason: "TODO" }]],
    ["a plan that skips the file", "1..0 # Skipped: no pgTAP", [{ test: "f (all of it)", reason: "no pgTAP" }]],
    ["results that ran", "1..3\nok 1 - a\nnot ok 2 - b\nok 3 - counts # of votes\n# a comment", []],
  ])("%s", (_, tap, expected) => {
    expect(skippedInTap(tap, "f")).toEqual(expected);
  });
});

describe("node scripts/skipped-tests.mjs FOLDER", () => {
  const check = (folder: string) =>
    spawnSync(process.execPath, [join(repo, "scripts", "skipped-tests.mjs"), folder], { encoding: "utf8", timeout: 30_000 });

  it("fails naming each skipped test and its reason across the folder's reports", () => {
    writeFileSync(join(dir, "sql_rules_test.tap"), "1..2\nok 1 - a\nok 2 # SKIP no relay\n");
    writeFileSync(join(dir, "vitest-1.json"), JSON.stringify({ ran: 3, skipped: [{ test: "web a.test.ts > b", reason: "why" }] }));
    writeFileSync(join(dir, "notes.txt"), "not a report");
    const result = check(dir);
    expect(result.status).toBe(1);
    expect(result.stderr).toContain("skipped: sql_rules_test > test 2: SKIP: no relay");
    expect(result.stderr).toContain("skipped: web a.test.ts > b: why");
  });

  it("passes when every test in the reports ran", () => {
    writeFileSync(join(dir, "gateway.xml"), `<testsuite><testcase name="A.B" status="run"/></testsuite>`);
    const result = check(dir);
    expect([result.status, result.stdout.trim()]).toEqual([0, "no test skipped (1 report)"]);
  });

  it.each([
    ["an empty folder", (d: string) => d, /no test report in .*: the step's tests did not report what ran/],
    ["a missing folder", (d: string) => join(d, "missing"), /no test reports at .*missing/],
  ])("fails on %s", (_, folderOf, message) => {
    const result = check(folderOf(dir));
    expect(result.status).toBe(1);
    expect(result.stderr).toMatch(message);
  });
});
