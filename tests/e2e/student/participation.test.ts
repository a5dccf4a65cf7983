// Students on phone-sized Chromium take part in a class; the teacher's client hears every action.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { launchChromium, type Chromium } from "../support/chromium";
import { closeBackendClients, ok } from "../support/backend";
import { hear, heardEvent, startClass, studentSiteOrigin, type ClassOfTeacher, type Heard } from "./studentSupport";

let chromium: Chromium;
let klass: ClassOfTeacher;
let heard: Heard[];

beforeAll(async () => {
  chromium = await launchChromium();
  klass = await startClass();
  heard = await hear(klass.teacher, `session:${klass.id}`);
});

afterAll(async () => {
  await chromium?.close();
  await closeBackendClients();
});

const askBox = (page: Page) => page.locator("textarea[data-ready]");
const question = (page: Page, text: string) => page.locator("li.tv-q", { hasText: text });

describe("the student site in a class", () => {
  let typed: Page;
  let scanned: Page;

  it("joins by the typed code and by the upper-cased QR link", async () => {
    typed = (await chromium.student()).page;
    await typed.goto(`${studentSiteOrigin()}/join`);
    await typed.getByLabel("Class code").fill(`${klass.code.slice(0, 3).toLowerCase()}-${klass.code.slice(3).toLowerCase()}`);
    await typed.getByRole("button", { name: "Join" }).click();
    await askBox(typed).waitFor();
    expect(new URL(typed.url()).pathname).toBe(`/s/${klass.code}`);

    scanned = (await chromium.student()).page;
    await scanned.goto(`${studentSiteOrigin()}/S/${klass.code}`.toUpperCase());
    await askBox(scanned).waitFor();
    await scanned.getByText("Live", { exact: true }).waitFor();
  });

  it("asks, and markup in a question stays text on every phone", async () => {
    const body = `<img src=x onerror="document.title='owned'"> Why <b>is</b> the sky blue?`;
    await askBox(typed).fill(body);
    await typed.getByRole("button", { name: "Send" }).click();
    const row = await heardEvent(heard, "question_upserted", (p) => p.body === body);
    expect(row).toMatchObject({ status: "active", votes_count: 0, session_id: klass.id });
    for (const page of [typed, scanned]) {
      await question(page, "Why <b>is</b>").waitFor();
      expect(await page.locator("li.tv-q img, li.tv-q b").count()).toBe(0);
      expect(await page.title()).not.toBe("owned");
    }
  });

  it("votes once and reacts, taking a reaction back with a second tap", async () => {
    const item = question(scanned, "the sky blue");
    await item.getByRole("button", { name: /Vote for this question/ }).click();
    await heardEvent(heard, "question_upserted", (p) => p.votes_count === 1);
    await expect.poll(() => item.getByRole("button", { name: /Vote for this question/ }).isDisabled()).toBe(true);

    const love = item.locator('button[data-reaction="love"]');
    await love.click();
    await heardEvent(heard, "question_reactions", (p) => (p.reactions as Record<string, number>).love === 1);
    await expect.poll(() => love.getAttribute("aria-pressed")).toBe("true");
    await love.click();
    await heardEvent(heard, "question_reactions", (p) => Object.keys(p.reactions as object).length === 0);
    await expect.poll(() => love.getAttribute("aria-pressed")).toBe("false");
    // The other phone sees the counts live.
    await expect.poll(() => question(typed, "the sky blue").locator(".tv-vote-count").textContent()).toBe("1");
  });

  it("answers a poll once and sees the results when it closes", async () => {
    const poll = await ok<{ id: string }>(
      klass.teacher.rpc("create_poll", { p_session_id: klass.id, p_question: "Lunch now?", p_options: ["Yes", "Later"] }),
      "create_poll",
    );
    await typed.getByRole("button", { name: "Later" }).click();
    await heardEvent(heard, "poll_upserted", (p) => p.total === 1);
    await typed.getByText(/Your answer is in/).waitFor();
    expect(await typed.getByRole("button", { name: "Yes" }).count()).toBe(0);
    await ok(klass.teacher.rpc("close_poll", { p_poll_id: poll.id }), "close_poll");
    await typed.getByText("Poll results").waitFor();
    await typed.getByText("100% (1)").waitFor();
  });

  it("shows the end of the class", async () => {
    await ok(klass.teacher.rpc("end_session", { p_session_id: klass.id }), "end_session");
    for (const page of [typed, scanned]) {
      await page.getByRole("heading", { name: "This class has ended." }).waitFor();
      expect(await page.locator("textarea").count()).toBe(0);
    }
    const late = (await chromium.student()).page;
    await late.goto(`${studentSiteOrigin()}/s/${klass.code}`);
    await late.getByText("Class not found.").waitFor();
    // A phone that took part reloads after the end and still reads that the class has ended.
    await typed.reload();
    await typed.getByRole("heading", { name: "This class has ended." }).waitFor();
  });

  it("leads an unknown address to the join page", async () => {
    const page = (await chromium.student()).page;
    await page.goto(`${studentSiteOrigin()}/nothing/here`);
    await page.getByRole("link", { name: "Go to the join page" }).click();
    await page.getByLabel("Class code").waitFor();
  });
});
