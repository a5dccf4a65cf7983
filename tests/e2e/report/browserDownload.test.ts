// In Chromium: the report button downloads the PDF under the report's name, with the times of the
// browser's own zone, and the report's components look right in both themes.

import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { reportFileName } from "../../../web/report/buildReportPdf";
import type { SessionRow } from "../../../web/lib/types";
import { launchChromium, type Chromium } from "../support/chromium";
import { artifactPath } from "../support/display";
import { startHarness, type Harness } from "./harness";

let harness: Harness;
let chromium: Chromium;

beforeAll(async () => {
  harness = await startHarness();
  chromium = await launchChromium();
});
afterAll(async () => {
  await chromium?.close();
  await harness?.close();
});

describe("the report in a browser", () => {
  it("downloads the PDF named after the report, in the browser's time zone", async () => {
    const timeZone = "Asia/Tokyo";
    const { context, page } = await chromium.teacher({ timezoneId: timeZone });
    const dir = mkdtempSync(join(tmpdir(), "tv-report-download-"));
    try {
      await page.goto(harness.url("view=ended"));
      const button = page.locator(".tv-report button");
      await expect.poll(() => button.textContent(), { timeout: 20_000 }).toBe("Download PDF report");
      const session = (await page.evaluate("window.harnessSession")) as SessionRow;

      const [download] = await Promise.all([page.waitForEvent("download", { timeout: 20_000 }), button.click()]);
      expect(download.suggestedFilename()).toBe(`${reportFileName(session, { timeZone })}.pdf`);
      expect(download.suggestedFilename()).toBe("Tavrolin report 2025-03-03 23.05 KQ7-P2M.pdf");
      await expect.poll(() => page.locator(".tv-report .tv-ac-note").textContent()).toBe("Saved in your Downloads folder.");
      expect(await button.textContent()).toBe("Saved ✓");

      const file = join(dir, "report.pdf");
      await download.saveAs(file);
      const text = execFileSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" });
      expect(text).toMatch(/Monday,? 3 March 2025, 23:05 - 23:50\s+\|\s+Code KQ7-P2M/);
      expect(text).toMatch(/1\s+Why does ice float on water\?\s+4\s+Answered\s+23:10/);
      expect(text).toContain("1 question was hidden by the teacher and is not listed.");
    } finally {
      await context.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it.each(["dark", "light"])("shows the report's components in the %s theme", async (theme) => {
    const { context, page } = await chromium.teacher({ viewport: { width: 1180, height: 760 } });
    try {
      await page.goto(harness.url(`view=ended&theme=${theme}`));
      await page.locator(".tv-report button").waitFor({ timeout: 20_000 });
      await page.screenshot({ path: artifactPath(`report-ended-${theme}.png`) });

      // The e-mail form's field and button share one height, and the big button is the pill.
      const sizes = await page.evaluate(() => {
        const box = (sel: string) => document.querySelector(sel)!.getBoundingClientRect();
        return { field: box(".tv-email input").height, send: box(".tv-email button").height, big: box(".tv-ac-btn.is-primary").height };
      });
      expect(sizes).toEqual({ field: 40, send: 40, big: 64 });

      await page.goto(harness.url(`view=past&theme=${theme}`));
      const toggle = page.locator(".tv-past-btns button", { hasText: "Email" }).first();
      await toggle.click();
      await page.locator(".tv-email.is-compact input").waitFor();
      await page.screenshot({ path: artifactPath(`report-past-${theme}.png`) });
    } finally {
      await context.close();
    }
  });
});
