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

/** The origin a stack variable names, or null (with the reason) while nothing answers there. */
async function servedOrigin(variable: string, what: string): Promise<{ url: string | null; reason: string }> {
  const url = process.env[variable];
  if (!url) return { url: null, reason: `${variable} is not set (run through scripts/test-e2e.sh)` };
  try {
    const response = await fetch(`${url}/`, { signal: AbortSignal.timeout(3_000) });
    if (!response.ok) return { url: null, reason: `${url}/ answered ${response.status}` };
    return { url, reason: "" };
  } catch (e) {
    return { url: null, reason: `nothing serves ${what} at ${url} yet (${(e as Error).message})` };
  }
}

/** The browser variant's origin, or null (with the reason) while the stack does not serve it. */
export function browserVariantUrl(): Promise<{ url: string | null; reason: string }> {
  return servedOrigin("TV_E2E_WEB_URL", "the browser variant");
}

/** The student site's origin, or null (with the reason) while the stack does not serve it. */
export function studentSiteUrl(): Promise<{ url: string | null; reason: string }> {
  return servedOrigin("TV_TEST_STUDENT_URL", "the student site");
}
