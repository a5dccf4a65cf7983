// What the whole-class tests share: a student's phone on the student site, links read from the
// QR codes the teacher's pages draw, the report read back from its bytes, and the class itself:
// three students, their questions, votes and reaction, and what the report must say of them.

import { execFileSync } from "node:child_process";
import type { Page } from "playwright-core";
import { expect } from "vitest";
import { activeSession, questionsOf, type SessionRow } from "../support/backend";
import type { Chromium } from "../support/chromium";
import type { RunningProgram } from "../support/nativeApp";
import { clickIn, signedIn, startOutcome } from "./pageScripts";

export const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** The link a QR code encodes, as its accessible name states it ("QR code for <link>"). */
export function linkOfQrLabel(label: string | null | undefined): string {
  const match = /^QR code for (\S+)$/.exec(label ?? "");
  if (!match) throw new Error(`not a QR code's name: ${JSON.stringify(label)}`);
  return match[1];
}

/** A student on a phone, acting only through the student site's controls. */
export class StudentPhone {
  constructor(readonly page: Page) {}

  async open(joinUrl: string): Promise<void> {
    await this.page.goto(joinUrl);
    await this.page.waitForSelector('textarea.tv-ask-text[data-ready="1"]', { timeout: 20_000 });
  }

  async ask(body: string): Promise<void> {
    await this.page.fill("textarea.tv-ask-text", body);
    await this.page.click(".tv-ask button[type=submit]");
    await this.page.waitForSelector('.tv-ask .tv-note[role="status"]:has-text("Your question was sent.")', { timeout: 15_000 });
    await this.question(body).waitFor({ timeout: 15_000 });
  }

  question(body: string) {
    return this.page.locator(".tv-q", { has: this.page.locator(".tv-q-body", { hasText: body }) });
  }

  async vote(body: string): Promise<void> {
    const button = this.question(body).locator("button.tv-vote");
    await button.click();
    await expect.poll(() => button.getAttribute("class"), { timeout: 15_000 }).toContain("is-voted");
  }

  async react(body: string, reaction: string): Promise<void> {
    const button = this.question(body).locator(`button.tv-react[data-reaction="${reaction}"]`);
    await button.click();
    await expect.poll(() => button.getAttribute("aria-pressed"), { timeout: 15_000 }).toBe("true");
  }

  async answerPoll(option: number): Promise<void> {
    const buttons = this.page.locator('.tv-poll[data-status="open"] button.tv-poll-option');
    await buttons.nth(option).waitFor({ timeout: 20_000 });
    await buttons.nth(option).click();
    await this.page.waitForSelector('.tv-poll .tv-note[role="status"]:has-text("Your answer is in")', { timeout: 15_000 });
  }

  /** Whether the page says the class has ended. */
  async seesEnded(timeoutMs = 20_000): Promise<void> {
    await this.page.waitForSelector('.tv-ended:has-text("This class has ended.")', { timeout: timeoutMs });
  }
}

/** The phone remote page, pressing its keys ("up", "down", "open", "close", "answer"). */
export class RemotePhone {
  constructor(readonly page: Page) {}

  async open(remoteUrl: string): Promise<void> {
    await this.page.goto(remoteUrl);
    await this.page.waitForSelector("button.tv-remote-key:enabled", { timeout: 20_000 });
  }

  async press(command: string): Promise<void> {
    const key = this.page.locator(`button.tv-remote-key[data-command="${command}"]`);
    await key.click();
    await this.page.waitForSelector('.tv-note[role="status"]:has-text("Sent: ")', { timeout: 15_000 });
    await this.page.waitForSelector(`button.tv-remote-key[data-command="${command}"]:enabled`, { timeout: 15_000 });
  }
}

export interface ReportRow {
  number: number;
  body: string;
  votes: number;
  status: "Answered" | "Open";
}

export interface ReportText {
  text: string;
  totals: { questions: number; answered: number; stillOpen: number; votes: number };
  rows: ReportRow[];
}

/**
 * Reads a report back from its PDF bytes with pdftotext (layout kept): the four totals and the
 * question rows, in the order the document lists them. Bodies must fit on one line.
 */
export function readReport(pdfPath: string, bodies: string[]): ReportText {
  const text = execFileSync("pdftotext", ["-layout", pdfPath, "-"], { encoding: "utf8" });
  const lines = text.split("\n");
  const labels = lines.findIndex((line) => /\banswered\b/.test(line) && /still open/.test(line));
  if (labels < 1) throw new Error(`no total cards in the report:\n${text}`);
  const values = lines
    .slice(0, labels)
    .reverse()
    .find((line) => line.trim() !== "");
  const numbers = (values ?? "").trim().split(/\s+/).map(Number);
  if (numbers.length !== 4 || numbers.some((n) => !Number.isInteger(n))) throw new Error(`unreadable totals "${values}" in:\n${text}`);
  const rows: ReportRow[] = [];
  for (const line of lines) {
    const body = bodies.find((b) => line.includes(b));
    if (!body) continue;
    const match = new RegExp(`^\\s*(\\d+)\\s+${body.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}\\s+(\\d+)\\s+(Answered|Open)\\s+\\d\\d:\\d\\d\\s*$`).exec(line);
    if (!match) throw new Error(`the report's row for "${body}" reads "${line}"`);
    rows.push({ number: Number(match[1]), body, votes: Number(match[2]), status: match[3] as ReportRow["status"] });
  }
  return {
    text,
    totals: { questions: numbers[0], answered: numbers[1], stillOpen: numbers[2], votes: numbers[3] },
    rows,
  };
}

/** Clicks the class-ended screen's "Download PDF report" once the report is ready and saves it as `file`. */
export async function downloadEndedReport(page: Page, file: string): Promise<string> {
  const button = page.locator(".tv-report button");
  await expect.poll(() => button.textContent(), { timeout: 20_000 }).toBe("Download PDF report");
  const [download] = await Promise.all([page.waitForEvent("download", { timeout: 20_000 }), button.click()]);
  await download.saveAs(file);
  return file;
}

/** The class's questions, asked in this order; the teacher marks `test` answered. */
export const classQuestions = {
  sky: "Why is the sky blue during the day?",
  test: "What is on the test next week?",
  leaves: "Why do leaves change colour in autumn?",
} as const;

const { sky, test, leaves } = classQuestions;

/**
 * Three students join on phones by the link and ask one question each, in order; `sky` gets two
 * votes and a like, `leaves` one vote.
 */
export async function threeStudentsAsk(chromium: Chromium, joinUrl: string): Promise<StudentPhone[]> {
  const students: StudentPhone[] = [];
  for (let i = 0; i < 3; i += 1) {
    const student = new StudentPhone((await chromium.student()).page);
    await student.open(joinUrl);
    students.push(student);
  }
  await students[0].ask(sky);
  await students[1].ask(test);
  await students[2].ask(leaves);
  await students[1].question(sky).waitFor();
  await students[1].vote(sky);
  await students[2].vote(sky);
  await students[0].question(leaves).waitFor();
  await students[0].vote(leaves);
  await students[1].react(sky, "like");
  return students;
}

/** What the backend holds of the class once `test` is answered. */
export async function expectQuestionsStored(sessionId: string): Promise<void> {
  expect((await questionsOf(sessionId)).map((q) => [q.body, q.votes_count, q.status]).sort()).toEqual(
    [
      [leaves, 1, "active"],
      [sky, 2, "active"],
      [test, 0, "answered"],
    ].sort(),
  );
}

/** What the class's report must say: the totals, and the open questions first, most voted first. */
export function expectClassReport(pdfPath: string): void {
  const report = readReport(pdfPath, [sky, test, leaves]);
  expect(report.totals).toEqual({ questions: 3, answered: 1, stillOpen: 2, votes: 3 });
  expect(report.rows).toEqual([
    { number: 1, body: sky, votes: 2, status: "Open" },
    { number: 2, body: leaves, votes: 1, status: "Open" },
    { number: 3, body: test, votes: 0, status: "Answered" },
  ]);
}

/**
 * Starts a class from the control window's start screen once the program holds its sign-in, and
 * answers the class the backend lists as active.
 */
export async function startClassInProgram(program: RunningProgram): Promise<SessionRow> {
  await program.waitFor("control", "document.querySelector('button.tv-pstart-btn:enabled')", 30_000);
  await program.waitFor("control", signedIn, 30_000);
  await program.evaluate("control", clickIn("button.tv-pstart-btn"));
  expect(await program.waitFor("control", startOutcome, 30_000)).toBe("started");
  const session = await activeSession();
  expect(session).not.toBeNull();
  return session!;
}
