// The phone remote: its buttons reach the teacher's remote channel in order, and an ended class's
// link says it is no longer valid.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, type Chromium } from "../support/chromium";
import { closeBackendClients, eventually, ok } from "../support/backend";
import { hear, startClass, studentSiteOrigin, type ClassOfTeacher, type Heard } from "./studentSupport";

let chromium: Chromium;
let klass: ClassOfTeacher;
let heard: Heard[];
let token: string;

beforeAll(async () => {
  chromium = await launchChromium();
  klass = await startClass();
  token = await ok<string>(klass.teacher.rpc("create_remote_token", { p_session_id: klass.id }), "create_remote_token");
  heard = await hear(klass.teacher, `remote:${klass.id}`);
});

afterAll(async () => {
  await chromium?.close();
  await closeBackendClients();
});

describe("the phone remote", () => {
  it("sends every button as a remote_command, in order, from the upper-cased QR link", async () => {
    const { page } = await chromium.student();
    const logged: string[] = [];
    page.on("console", (message) => logged.push(message.text()));
    await page.goto(`${studentSiteOrigin()}/R/${token}`.toUpperCase());
    const presses = ["Next question", "Next question", "Mark as answered", "Previous question", "Hide the questions", "Show the questions"];
    for (const label of presses) {
      await page.getByRole("button", { name: label }).click();
      await page.getByText(`Sent: ${label}`).waitFor();
    }
    const commands = await eventually("six commands", () => (heard.length >= 6 ? heard.map((h) => h.payload.command) : undefined));
    expect(commands).toEqual(["down", "down", "answer", "up", "close", "open"]);
    expect(heard.every((h) => h.event === "remote_command")).toBe(true);
    const shown = (await page.locator("body").innerText()).toLowerCase();
    expect(shown).not.toContain(token);
    expect(logged.join("\n").toLowerCase()).not.toContain(token);

    await ok(klass.teacher.rpc("end_session", { p_session_id: klass.id }), "end_session");
    // The phone comes back from its lock screen.
    await page.evaluate(() => document.dispatchEvent(new Event("visibilitychange")));
    await page.getByRole("heading", { name: "This remote link is no longer valid." }).waitFor();
    expect(await page.getByRole("button").count()).toBe(0);
  });

  it("says a made-up link is no longer valid", async () => {
    const { page } = await chromium.student();
    await page.goto(`${studentSiteOrigin()}/r/${"ab".repeat(16)}`);
    await page.getByRole("heading", { name: "This remote link is no longer valid." }).waitFor();
  });
});
