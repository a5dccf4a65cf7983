// The stack's gateway restarts in the middle of a class run in the teacher's browser tab. Every
// question asked before, while the gateway is away (the student's device retries), right after it
// is back (before the teacher's page has rejoined) and later must be in the teacher's list and in
// the report exactly once. A class the backend closes while the gateway is away must end on the
// teacher's page once it is back, though the end's broadcast reached nobody: in the browser tab, and
// in the desktop program, whose control window holds the connection while it is minimized.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { activeSession, closeBackendClients, questionsOf, ScriptedStudent, sleep, startBackend, stopGateway, superuserSql } from "../support/backend";
import { browserVariantUrl, launchChromium, type Chromium } from "../support/chromium";
import { windowsOf } from "../support/display";
import { exitAllPrograms, launchProgram } from "../support/nativeApp";
import { overlayTitleSuffix } from "../overlay/overlayDriver";
import { downloadEndedReport, readReport, startClassInProgram } from "./classSupport";
import { signedIn } from "./pageScripts";
import { until } from "../support/retry";
import { formatReportTime } from "../../../web/report/reportDates";

let chromium: Chromium;
const downloads = mkdtempSync(join(tmpdir(), "tv-e2e-restart-download-"));

beforeAll(async () => {
  chromium = await launchChromium();
});

afterAll(async () => {
  await chromium?.close();
  await exitAllPrograms();
  await closeBackendClients();
  rmSync(downloads, { recursive: true, force: true });
});

const liveTexts = (page: Page) => page.locator(".tv-panel .tv-chat.is-live > .tv-msg.is-live .tv-msg-text").allTextContents();

/**
 * Asks until the backend takes the question, as a student tapping Send again would; `refused`
 * hears of every try that failed.
 */
async function askUntilTaken(student: ScriptedStudent, body: string, refused = () => {}, deadlineMs = 60_000): Promise<void> {
  const deadline = Date.now() + deadlineMs;
  for (;;) {
    try {
      await student.ask(body);
      return;
    } catch (error) {
      // A first try that reached the backend but lost its answer must not count twice: the
      // backend refuses the same text again as a duplicate.
      if (/DUPLICATE/i.test(String(error))) return;
      refused();
      if (Date.now() > deadline) throw error;
      await sleep(250);
    }
  }
}

/** How long after its start the backend closes the class in `closeWhileGatewayAway`. */
const closedAfterMinutes = 45;

/**
 * Stops the gateway, waits until `cutOff` sees the page know it, closes the class in the database
 * meanwhile (the same close as an end or the expiry: its broadcast goes out while no gateway
 * listens), runs `unheard` while the page still cannot know of the close, and starts the gateway
 * again. The close is dated `closedAfterMinutes` after the class's start, as an expiry that passed
 * while the laptop slept would be: far from the moment the page learns of it, so a report that
 * printed that moment instead would show.
 */
async function closeWhileGatewayAway(sessionId: string, cutOff: () => Promise<unknown>, unheard: () => Promise<unknown> = async () => undefined): Promise<void> {
  await stopGateway();
  await cutOff();
  await superuserSql(
    `select private.close_session(id, created_at + interval '${closedAfterMinutes} minutes') from public.sessions where id = '${sessionId}'::uuid`,
  );
  await unheard();
  await startBackend();
}

/** A teacher's tab in the browser variant with a class just started in it. */
async function teacherWithClass(): Promise<Page> {
  const { page } = await chromium.teacher();
  await page.goto(await browserVariantUrl());
  await page.waitForFunction(signedIn, undefined, { timeout: 20_000 });
  await page.locator("button.tv-pstart-btn:enabled").click({ timeout: 20_000 });
  await page.locator(".web-slide").waitFor({ timeout: 20_000 });
  return page;
}

describe("a gateway restart in the middle of a class", () => {
  it("loses no question and shows none twice, in the teacher's list and in the report", async () => {
    const teacher = await teacherWithClass();
    await teacher.locator(".tv-widget").click();
    const session = (await activeSession())!;

    const students = await Promise.all([0, 1, 2].map(() => ScriptedStudent.join(session.code)));
    const asked: string[] = [];
    const ask = async (student: ScriptedStudent, body: string, refused?: () => void) => {
      asked.push(body);
      await askUntilTaken(student, body, refused);
    };

    await ask(students[0], "Before the restart: what is osmosis?");
    await ask(students[1], "Before the restart: is homework due Friday?");
    await expect.poll(() => liveTexts(teacher), { timeout: 20_000 }).toHaveLength(2);

    await stopGateway();
    // Asked while the gateway is away: the device keeps retrying until the gateway is back. The
    // gateway comes back once a try has been refused, so the question was really asked while away.
    let triedWhileAway = 0;
    const whileAway = ask(students[2], "While away: can we have a break?", () => (triedWhileAway += 1));
    await until(async () => {
      if (triedWhileAway === 0) throw new Error("the question asked while the gateway is away was not tried yet");
    }, 20_000);
    await startBackend();
    // Asked right after, while the teacher's page is still rejoining.
    await Promise.all([
      whileAway,
      ask(students[0], "Right after: what does a mitochondrion do?"),
      ask(students[1], "Right after: will this be on the exam?"),
    ]);
    await ask(students[2], "Later: how do vaccines work?");
    await ask(students[0], "Later: why is the ocean salty?");

    const stored = await questionsOf(session.id);
    expect(stored.map((q) => q.body).sort()).toEqual([...asked].sort());

    // The page rejoins by itself and reloads the list: everything once, nothing twice.
    await expect.poll(async () => (await liveTexts(teacher)).sort(), { timeout: 30_000 }).toEqual([...asked].sort());
    // A copy added late would show up in the list a moment after: it must stay as it is.
    await sleep(1_000);
    expect((await liveTexts(teacher)).sort()).toEqual([...asked].sort());

    await teacher.locator(".tv-panel .tv-end").click();
    await teacher.locator(".tv-dialog .tv-btn.is-danger").click();
    const report = readReport(await downloadEndedReport(teacher, join(downloads, "report.pdf")), asked);
    expect(report.rows.map((row) => row.body).sort()).toEqual([...asked].sort());
    expect(report.totals.questions).toBe(asked.length);
  });

  it("ends a class that the backend closed while the gateway was away, once the page has rejoined", async () => {
    const teacher = await teacherWithClass();
    const session = (await activeSession())!;
    await teacher.locator(".tv-widget .tv-status:not(.is-offline)").waitFor({ timeout: 20_000 });

    await closeWhileGatewayAway(
      session.id,
      () => teacher.locator(".tv-widget .tv-status.is-offline").waitFor({ timeout: 20_000 }),
      // Checked before the gateway is back: once it is, the page may rejoin and end the class at once.
      async () => expect(await teacher.locator(".web-slide").count()).toBe(1), // nothing has told the page yet
    );

    await teacher.getByRole("heading", { name: "Class ended." }).waitFor({ timeout: 30_000 });
    expect(await teacher.locator(".web-slide").count()).toBe(0);
    expect(await teacher.locator(".tv-presenter").count()).toBe(0);

    // The report gives the class's end as the backend closed it, not when the page found out.
    const file = await downloadEndedReport(teacher, join(downloads, "closed-while-away.pdf"));
    const closedAt = new Date(Date.parse(session.created_at) + closedAfterMinutes * 60_000).toISOString();
    const timeZone = await teacher.evaluate(() => Intl.DateTimeFormat().resolvedOptions().timeZone);
    const times = `${formatReportTime(session.created_at, { timeZone })} - ${formatReportTime(closedAt, { timeZone })}`;
    expect(readReport(file, []).text).toMatch(new RegExp(`, ${times}\\s+\\|\\s+Code `));
  });

  it("ends it in the desktop program too, whose control window is minimized during class", async () => {
    const program = await launchProgram();
    const session = await startClassInProgram(program);
    const overlayStatus = (state: string) => `document.querySelector('.tv-presenter .tv-status${state}')`;
    await program.waitFor("overlay", overlayStatus(":not(.is-offline)"), 20_000);
    // The window stepped aside, so the page that holds the connection is a hidden one.
    await program.waitFor("control", "document.visibilityState === 'hidden'", 10_000);
    await closeWhileGatewayAway(session.id, () => program.waitFor("overlay", overlayStatus(".is-offline"), 20_000));

    await program.waitFor("control", "document.querySelector('h1')?.textContent === 'Class ended.'", 30_000);
    await until(async () => {
      const titles = (await windowsOf(program.pid)).map((window) => window.title);
      if (titles.some((title) => title.endsWith(overlayTitleSuffix))) throw new Error(`the overlay is still shown: ${titles.join(", ")}`);
    });
    await program.exit();
  });
});
