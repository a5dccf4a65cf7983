// A phone's own answers held back until newer news has reached it over the channel, as on a slow
// network: the late answer must not undo what the phone shows by then.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page, Route } from "playwright-core";
import { launchChromium, type Chromium } from "../support/chromium";
import { closeBackendClients, ok, ScriptedStudent } from "../support/backend";
import { startClass, studentSiteOrigin, type ClassOfTeacher } from "./studentSupport";

let chromium: Chromium;
let klass: ClassOfTeacher;
let phone: Page;

beforeAll(async () => {
  chromium = await launchChromium();
  klass = await startClass();
  phone = (await chromium.student()).page;
  await phone.goto(`${studentSiteOrigin()}/s/${klass.code}`);
  await phone.getByText("Live", { exact: true }).waitFor();
});

afterAll(async () => {
  await chromium?.close();
  await closeBackendClients();
});

/** `promise`, or a failure naming `what` when it has not settled within `ms`. */
function within<T>(promise: Promise<T>, ms: number, what: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${what}: nothing within ${ms / 1000} s`)), ms);
    promise.then(
      (value) => (clearTimeout(timer), resolve(value)),
      (error: unknown) => (clearTimeout(timer), reject(error)),
    );
  });
}

/**
 * Lets the next call of `procedure` reach the backend, and hands its answer to the page only once
 * `release` is called. `answered` resolves when the backend has answered.
 */
async function holdAnswer(page: Page, procedure: string): Promise<{ answered: Promise<void>; release: () => Promise<void> }> {
  let answered!: () => void;
  let release!: () => void;
  const answeredPromise = new Promise<void>((resolve) => (answered = resolve));
  const released = new Promise<void>((resolve) => (release = resolve));
  let delivered!: (error?: unknown) => void;
  const deliveredPromise = new Promise<void>((resolve, reject) => (delivered = (error) => (error === undefined ? resolve() : reject(error))));
  let taken = false;
  await page.route(`**/rest/v1/rpc/${procedure}`, async (route: Route) => {
    // The cross-origin preflight, and any later call, pass untouched.
    if (taken || route.request().method() !== "POST") return route.continue();
    taken = true;
    try {
      const response = await route.fetch();
      answered();
      await released;
      await route.fulfill({ response });
      delivered();
    } catch (error) {
      delivered(error);
    }
  });
  return {
    answered: within(answeredPromise, 20_000, `the backend's answer to ${procedure}`),
    release: async () => {
      release();
      await within(deliveredPromise, 20_000, `handing the held answer to ${procedure} to the page`);
    },
  };
}

describe("late answers on a student's phone", () => {
  it("a vote's answer that arrives after others' votes does not lower the count", async () => {
    const asker = await ScriptedStudent.join(klass.code);
    const asked = await asker.ask("Why does the count go backwards?");
    const item = phone.locator("li.tv-q", { hasText: "count go backwards" });
    const count = item.locator(".tv-vote-count");
    await expect.poll(() => count.textContent()).toBe("0");
    // Every count the phone ever shows, in order.
    await item.evaluate((li) => {
      const seen: string[] = [];
      (window as unknown as { seenCounts: string[] }).seenCounts = seen;
      const record = () => seen.push(li.querySelector(".tv-vote-count")?.textContent ?? "");
      new MutationObserver(record).observe(li, { subtree: true, childList: true, characterData: true });
    });

    const held = await holdAnswer(phone, "vote_question");
    await item.getByRole("button", { name: /Vote for this question/ }).click();
    await held.answered;
    for (const student of [asker, await ScriptedStudent.join(klass.code), await ScriptedStudent.join(klass.code)]) await student.vote(asked.id);
    await expect.poll(() => count.textContent()).toBe("4");
    await held.release();
    await expect.poll(() => item.getByRole("button", { name: /Vote for this question/ }).getAttribute("aria-pressed")).toBe("true");

    expect(await count.textContent()).toBe("4");
    const seen = await phone.evaluate(() => (window as unknown as { seenCounts: string[] }).seenCounts.map(Number));
    expect(seen.every((value, i) => i === 0 || value >= seen[i - 1]), `counts shown: ${seen.join(", ")}`).toBe(true);
  });

  it("the answer to poll 1 that arrives after poll 2 was launched leaves poll 2 on the phone", async () => {
    const first = await ok<{ id: string }>(
      klass.teacher.rpc("create_poll", { p_session_id: klass.id, p_question: "First poll?", p_options: ["Yes", "No"] }),
      "create_poll",
    );
    await phone.getByRole("heading", { name: "First poll?" }).waitFor();
    const held = await holdAnswer(phone, "answer_poll");
    await phone.getByRole("button", { name: "Yes" }).click();
    await held.answered;
    await ok(klass.teacher.rpc("close_poll", { p_poll_id: first.id }), "close_poll");
    await ok(klass.teacher.rpc("create_poll", { p_session_id: klass.id, p_question: "Second poll?", p_options: ["Red", "Blue"] }), "create_poll");
    await phone.getByRole("heading", { name: "Second poll?" }).waitFor();
    await held.release();
    // The answer was taken: the phone remembers it, and still shows the second poll, open.
    await expect.poll(() => phone.evaluate(() => Object.keys(localStorage).some((key) => (localStorage.getItem(key) ?? "").includes('"polls":{"')))).toBe(true);
    expect(await phone.getByRole("heading", { name: "Second poll?" }).count()).toBe(1);
    expect(await phone.getByRole("heading", { name: "First poll?" }).count()).toBe(0);
    expect(await phone.getByRole("button", { name: "Red" }).isEnabled()).toBe(true);
  });
});
