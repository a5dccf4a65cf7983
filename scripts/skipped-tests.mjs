// Reads the test reports one step of scripts/test.sh wrote into a folder and names every test that
// did not run, with its reason. In the test command every test can run, so any such test fails the
// step, as does a folder without a report (the step's tests never reported).
//
//   node scripts/skipped-tests.mjs FOLDER
//
// Reports: vitest-*.json (scripts/skipped-tests-reporter.ts), *.xml (ctest --output-junit),
// *.tap (TAP, e.g. pgTAP and the shell-script SQL tests).
import { readdirSync, readFileSync } from "node:fs";
import { basename, join } from "node:path";
import { pathToFileURL } from "node:url";
import { JSDOM } from "jsdom";

/** Skipped tests in a report of scripts/skipped-tests-reporter.ts. */
export function skippedInVitestReport(text) {
  const report = JSON.parse(text);
  if (!Array.isArray(report.skipped)) throw new Error("not a report of scripts/skipped-tests-reporter.ts (no skipped list)");
  return report.skipped.map(({ test, reason }) => ({ test, reason }));
}

// GoogleTest prints "<file>:<line>: Skipped", then the message, then "[  SKIPPED ] <name>".
function gtestSkipMessage(output) {
  const found = /: Skipped\n([\s\S]*?)\n?\[ {2}SKIPPED \]/.exec(output);
  return found?.[1].trim() || null;
}

/** Tests that ctest did not run (a GoogleTest skip, a disabled test) in its JUnit report. */
export function skippedInJunit(text, source) {
  let document;
  try {
    document = new JSDOM(text, { contentType: "text/xml" }).window.document;
  } catch (error) {
    throw new Error(`${source} is not well-formed XML (${error.message})`);
  }
  const skipped = [];
  for (const testcase of document.querySelectorAll("testcase")) {
    const marker = testcase.querySelector("skipped");
    const status = testcase.getAttribute("status");
    if (!marker && status !== "notrun" && status !== "disabled") continue;
    const output = testcase.querySelector("system-out")?.textContent ?? "";
    const reason = gtestSkipMessage(output) ?? marker?.getAttribute("message") ?? `ctest status ${status}`;
    skipped.push({ test: `${source} > ${testcase.getAttribute("name")}`, reason });
  }
  return skipped;
}

/** Results marked "# SKIP" or "# TODO", and a plan that skips the whole file, in TAP. */
export function skippedInTap(text, source) {
  const skipped = [];
  for (const line of text.split("\n")) {
    const plan = /^\s*1\.\.0\s*#\s*skip\S*\s*(.*)$/i.exec(line);
    if (plan) {
      skipped.push({ test: `${source} (all of it)`, reason: plan[1].trim() || "skipped without a reason" });
      continue;
    }
    const result = /^\s*(?:not )?ok\b\s*(\d*)\s*(?:-\s*)?(.*?)\s*#\s*(skip|todo)\S*\s*(.*)$/i.exec(line);
    if (!result) continue;
    const [, number, name, directive, reason] = result;
    const test = `${source} > ${name || `test ${number}`}`;
    skipped.push({ test, reason: `${directive.toUpperCase()}${reason.trim() ? `: ${reason.trim()}` : ""}` });
  }
  return skipped;
}

const readers = [
  [/^vitest-.*\.json$/, (text) => skippedInVitestReport(text)],
  [/\.xml$/, (text, source) => skippedInJunit(text, source)],
  [/\.tap$/, (text, source) => skippedInTap(text, source)],
];

/** Every skipped test in the reports of a folder; throws when the folder holds none. */
export function skippedInFolder(folder) {
  let names;
  try {
    names = readdirSync(folder).sort();
  } catch (error) {
    throw new Error(`no test reports at ${folder} (${error.message})`);
  }
  const skipped = [];
  let reports = 0;
  for (const name of names) {
    const reader = readers.find(([pattern]) => pattern.test(name))?.[1];
    if (!reader) continue;
    reports += 1;
    const source = basename(name).replace(/\.(xml|tap)$/, "");
    skipped.push(...reader(readFileSync(join(folder, name), "utf8"), source));
  }
  if (reports === 0) throw new Error(`no test report in ${folder}: the step's tests did not report what ran`);
  return { reports, skipped };
}

function main(folder) {
  if (!folder) {
    console.error("usage: node scripts/skipped-tests.mjs FOLDER");
    return 2;
  }
  let found;
  try {
    found = skippedInFolder(folder);
  } catch (error) {
    console.error(`skipped tests: ${error.message}`);
    return 1;
  }
  if (found.skipped.length === 0) {
    console.log(`no test skipped (${found.reports} report${found.reports === 1 ? "" : "s"})`);
    return 0;
  }
  console.error(`${found.skipped.length} test(s) skipped; in the test command every test must run:`);
  for (const { test, reason } of found.skipped) console.error(`  skipped: ${test}: ${reason}`);
  return 1;
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) process.exitCode = main(process.argv[2]);
