// A whole class in a browser tab: the teacher's tab (the browser variant served by the stack)
// starts a class; three students on phones join by the link the page's QR code encodes, ask, vote
// and react; the teacher sees them in the presenter layer, marks one answered, runs a quick poll
// the students answer, ends the class and downloads the report; the students' pages say it ended.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, describe, expect, it } from "vitest";
import { accessTokenOf, activeSession, clientAs, closeBackendClients, ok } from "../support/backend";
import { browserVariantUrl, launchChromium, studentSiteUrl, type Chromium } from "../support/chromium";
import { artifactPath } from "../support/display";
import { classQuestions, downloadEndedReport, expectClassReport, expectQuestionsStored, linkOfQrLabel, threeStudentsAsk } from "./classSupport";
import { signedIn } from "./pageScripts";

let chromium: Chromium | null = null;
const downloads = mkdtempSync(join(tmpdir(), "tv-e2e-class-download-"));

afterAll(async () => {
  await chromium?.close();
  await closeBackendClients();
  rmSync(downloads, { recursive: true, force: true });
});

const { sky, test, leaves } = classQuestions;

const liveTexts = (page: Page) => page.locator(".tv-panel .tv-chat.is-live > .tv-msg.is-live .tv-msg-text").allTextContents();

async function startClass(page: Page) {
  await page.waitForFunction(signedIn, undefined, { timeout: 20_000 });
  await page.locator("button.tv-pstart-btn:enabled").click({ timeout: 20_000 });
  await page.locator(".web-slide").waitFor({ timeout: 20_000 });
}

async function endClassFromPanel(page: Page) {
  if (await page.locator(".tv-panel.is-closed").count()) await page.locator(".tv-widget").click();
  await page.locator(".tv-panel .tv-end").click();
  await page.locator(".tv-dialog .tv-btn.is-danger").click();
}

describe("a class in the browser variant", () => {
  it("runs from start to the downloaded report with three students", async () => {
    const web = await browserVariantUrl();
    const site = await studentSiteUrl();

    chromium = await launchChromium();
    const { page: teacher } = await chromium.teacher();
    await teacher.goto(web);
    await startClass(teacher);
    const session = (await activeSession())!;
    expect(await teacher.locator(".web-slide-text p").first().textContent()).toBe(
      `Students join at ${site.replace(/^https?:\/\//, "")}/join with the code ${session.code.slice(0, 3)}-${session.code.slice(3)}.`,
    );
    await teacher.screenshot({ path: artifactPath("class-browser-slide-dark.png") });

    const joinUrl = linkOfQrLabel(await teacher.locator('.tv-presenter [aria-label^="QR code for "]').first().getAttribute("aria-label"));
    expect(joinUrl.toLowerCase()).toBe(`${site}/s/${session.code}`.toLowerCase());
    const students = await threeStudentsAsk(chromium, joinUrl);

    // The teacher opens the panel from the card and sees every question live.
    await teacher.locator(".tv-widget").click();
    await expect.poll(() => liveTexts(teacher), { timeout: 20_000 }).toEqual([sky, test, leaves]);
    await teacher.locator(`button[aria-label="Mark as answered: ${test}"]`).click({ force: true });
    await expect.poll(() => liveTexts(teacher), { timeout: 20_000 }).toEqual([sky, leaves]);
    await teacher.screenshot({ path: artifactPath("class-browser-panel-dark.png") });

    // A quick poll from the slide's dialog, answered by two students.
    await teacher.getByRole("button", { name: "Quick poll" }).click();
    await teacher.locator(".tv-pc-scrim .tv-pc input[type=text]").first().fill("Ready for the quiz?");
    await teacher.getByRole("button", { name: "Yes / No" }).click();
    await teacher.screenshot({ path: artifactPath("class-browser-poll-dialog-dark.png") });
    await teacher.locator(".tv-pc-scrim .tv-pc-launch").click();
    await teacher.locator(".tv-pc-scrim").waitFor({ state: "detached", timeout: 15_000 });
    await teacher.getByRole("button", { name: "Poll in progress" }).waitFor({ timeout: 15_000 });
    await students[0].answerPoll(0);
    await students[2].answerPoll(0);
    await students[1].answerPoll(1);

    await expectQuestionsStored(session.id);

    await endClassFromPanel(teacher);
    expectClassReport(await downloadEndedReport(teacher, join(downloads, "report.pdf")));
    for (const student of students) await student.seesEnded();
    await teacher.screenshot({ path: artifactPath("class-browser-ended-dark.png") });
  });

  it("starts the next class in the light theme without the poll dialog left open by the last one", async () => {
    const web = await browserVariantUrl();
    chromium ??= await launchChromium();
    const { page: teacher } = await chromium.teacher();
    await teacher.goto(web);
    await teacher.getByRole("switch", { name: "Light theme" }).click({ timeout: 20_000 });
    await startClass(teacher);
    await expect.poll(() => teacher.locator(".web-slide").getAttribute("class")).toBe("web-slide is-light");
    await teacher.screenshot({ path: artifactPath("class-browser-slide-light.png") });

    // Selecting typed text and letting go over the dim area keeps the dialog; a click there closes it.
    await teacher.getByRole("button", { name: "Quick poll" }).click();
    const field = teacher.locator(".tv-pc-scrim .tv-pc input[type=text]").first();
    await field.fill("Kept while selecting");
    const from = (await field.boundingBox())!;
    await teacher.mouse.move(from.x + 20, from.y + from.height / 2);
    await teacher.mouse.down();
    await teacher.mouse.move(20, 20, { steps: 5 });
    await teacher.mouse.up();
    expect(await field.inputValue()).toBe("Kept while selecting");
    await teacher.mouse.click(20, 20);
    await teacher.locator(".tv-pc-scrim").waitFor({ state: "detached", timeout: 5_000 });

    // The class ends behind the page's back while the dialog is open: the page only hears the
    // backend's end broadcast.
    await teacher.getByRole("button", { name: "Quick poll" }).click();
    await teacher.screenshot({ path: artifactPath("class-browser-poll-dialog-light.png") });
    const first = (await activeSession())!;
    const token = accessTokenOf(await teacher.evaluate(() => localStorage.getItem("ltpzxbwe-msciqmjlcj")));
    await ok(clientAs(token).rpc("end_session", { p_session_id: first.id }), "ending the class as the teacher");
    await teacher.getByRole("button", { name: "Start a new class" }).click({ timeout: 20_000 });
    await startClass(teacher);
    expect((await activeSession())!.id).not.toBe(first.id);
    expect(await teacher.locator(".tv-pc-scrim").count()).toBe(0);

    // On a phone-sized tab the slide's text starts below the middle, under the presenter's card.
    await teacher.setViewportSize({ width: 600, height: 900 });
    const box = await teacher.locator(".web-slide-text h1").boundingBox();
    expect(box!.y).toBeGreaterThan(450);
    await teacher.screenshot({ path: artifactPath("class-browser-slide-narrow.png") });
    await endClassFromPanel(teacher);
  });
});
