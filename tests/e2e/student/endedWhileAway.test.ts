// A phone that loses its connection while the teacher ends the class misses the end's broadcast; once
// back online it must still read that the class has ended, without the student touching anything.
import { afterAll, beforeAll, expect, it } from "vitest";
import { launchChromium, type Chromium } from "../support/chromium";
import { closeBackendClients, ok } from "../support/backend";
import { startClass, studentSiteOrigin } from "./studentSupport";

let chromium: Chromium;

beforeAll(async () => {
  chromium = await launchChromium();
});

afterAll(async () => {
  await chromium?.close();
  await closeBackendClients();
});

it("shows the end of a class that ended while the phone was offline, once it is back", async () => {
  const klass = await startClass();
  const { context, page } = await chromium.student();
  await page.goto(`${studentSiteOrigin()}/s/${klass.code}`);
  await page.locator("textarea[data-ready]").waitFor();
  await page.getByText("Live", { exact: true }).waitFor();

  await context.setOffline(true);
  // The page has lost its channel, so the end's broadcast cannot reach it.
  await page.getByText("Reconnecting…", { exact: true }).waitFor({ timeout: 60_000 });
  await ok(klass.teacher.rpc("end_session", { p_session_id: klass.id }), "end_session");
  await context.setOffline(false);

  await page.getByRole("heading", { name: "This class has ended." }).waitFor({ timeout: 60_000 });
  expect(await page.locator("textarea").count()).toBe(0);
  expect(await page.getByText("Live", { exact: true }).count()).toBe(0);
});
