// Debian's Chromium through playwright-core: a desktop context for the teacher's browser tab and
// phone-sized contexts for students, each with storage of its own like a separate device.

import { chromium, type Browser, type BrowserContext, type BrowserContextOptions, type Page } from "playwright-core";

export const chromiumPath = "/usr/bin/chromium";

const flags = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export interface Chromium {
  browser: Browser;
  /** A teacher's desktop browser tab (1440×900), downloads allowed. */
  teacher(options?: BrowserContextOptions): Promise<{ context: BrowserContext; page: Page }>;
  /** A student's phone (390×844, touch, mobile user agent) with storage of its own. */
  student(options?: BrowserContextOptions): Promise<{ context: BrowserContext; page: Page }>;
  close(): Promise<void>;
}

export const phone: BrowserContextOptions = {
  viewport: { width: 390, height: 844 },
  deviceScaleFactor: 3,
  isMobile: true,
  hasTouch: true,
  userAgent:
    "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Mobile Safari/537.36",
};

export const desktop: BrowserContextOptions = {
  viewport: { width: 1440, height: 900 },
  acceptDownloads: true,
};

/**
 * Starts a headless Chromium. Its profile is a fresh temporary folder that playwright-core makes
 * and removes; every context inside it has storage of its own.
 */
export async function launchChromium(): Promise<Chromium> {
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: flags, timeout: 30_000 });
  const open = async (base: BrowserContextOptions, options?: BrowserContextOptions) => {
    const context = await browser.newContext({ ...base, ...options });
    const page = await context.newPage();
    return { context, page };
  };
  return {
    browser,
    teacher: (options) => open(desktop, options),
    student: (options) => open(phone, options),
    async close() {
      await browser.close().catch(() => undefined);
    },
  };
}

/**
 * The origin a stack variable names, once its page answers 200. The stack's start has already
 * waited for it, so this waits only for a busy machine (bounded) and then fails with the reason:
 * a page the stack should serve and does not is a failure, never a skip.
 */
async function servedOrigin(variable: string, what: string, boundMs = 30_000): Promise<string> {
  const url = process.env[variable];
  if (!url) throw new Error(`${variable} is not set; run the test through scripts/test-e2e.sh (it serves ${what})`);
  const deadline = Date.now() + boundMs;
  let last = "";
  for (;;) {
    try {
      const response = await fetch(`${url}/`, { signal: AbortSignal.timeout(Math.max(1_000, deadline - Date.now())) });
      await response.body?.cancel();
      if (response.ok) return url;
      last = `${url}/ answered ${response.status}`;
    } catch (e) {
      last = `nothing answered at ${url}/ (${(e as Error).message})`;
    }
    if (Date.now() >= deadline) throw new Error(`the stack does not serve ${what}: ${last} within ${boundMs / 1000} s`);
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

/** The browser variant's origin; fails with the reason when the stack does not serve it. */
export function browserVariantUrl(): Promise<string> {
  return servedOrigin("TV_E2E_WEB_URL", "the browser variant");
}

/** The student site's origin; fails with the reason when the stack does not serve it. */
export function studentSiteUrl(): Promise<string> {
  return servedOrigin("TV_TEST_STUDENT_URL", "the student site");
}
