// The teacher's e-mail form in the browser variant, all the way: its origin asks the student origin,
// the gateway hands the request to the mail service, and the report arrives at a loopback SMTP sink.
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ScriptedStudent, activeSession, closeBackendClients } from "../support/backend";
import { browserVariantUrl, launchChromium, type Chromium } from "../support/chromium";
import { attachmentOf, startSmtpSink, type SmtpSink } from "./smtpSink";

const settingsPath = join(process.env.TV_BACKEND_DIR ?? "", "mail.json");
let sink: SmtpSink;
let chromium: Chromium;

beforeAll(async () => {
  if (!process.env.TV_BACKEND_DIR) throw new Error("TV_BACKEND_DIR is not set; run the test through scripts/test-e2e.sh.");
  sink = await startSmtpSink();
  writeFileSync(settingsPath, JSON.stringify({ host: "127.0.0.1", port: sink.port, security: "none", from: "Tavrolin <reports@school.example>" }));
  chromium = await launchChromium();
});

afterAll(async () => {
  rmSync(settingsPath, { force: true });
  await chromium?.close();
  await sink?.stop();
  await closeBackendClients();
});

describe("the e-mail form of the browser variant", () => {
  it("mails the ended class's report to the addresses typed", async () => {
    const web = await browserVariantUrl();
    const { page } = await chromium.teacher();
    await page.goto(web);
    await page.locator("button.tv-pstart-btn:enabled").click({ timeout: 20_000 });
    await page.locator(".web-slide").waitFor({ timeout: 20_000 });
    const session = (await activeSession())!;
    const student = await ScriptedStudent.join(session.code);
    await student.ask("What will the report say about us?");

    if (await page.locator(".tv-panel.is-closed").count()) await page.locator(".tv-widget").click();
    await page.locator(".tv-panel .tv-end").click();
    await page.locator(".tv-dialog .tv-btn.is-danger").click();
    const field = page.locator(".tv-email input");
    await field.waitFor({ timeout: 20_000 });
    await field.fill("  head@school.example, deputy@school.example ");
    await page.locator(".tv-email button[type=submit]").click();
    const note = page.locator(".tv-email .tv-ac-note");
    await expect.poll(() => note.textContent(), { timeout: 20_000 }).not.toBe("To send to more people, separate the addresses with a comma.");
    // "Sending by email is not available yet." here means the mail service does not run behind the
    // student origin: the stack starts it, so that fails too.
    expect(await note.textContent()).toBe("Report sent to head@school.example, deputy@school.example.");

    const [mail, ...more] = sink.messages();
    expect(more).toEqual([]);
    expect(mail.to.sort()).toEqual(["deputy@school.example", "head@school.example"]);
    const pdf = attachmentOf(mail.data, "application/pdf");
    expect(pdf?.bytes.subarray(0, 5).toString()).toBe("%PDF-");
    expect(mail.data).toContain("1 question, 0 answered, 0 votes");
  });
});
