// @vitest-environment node
// Boots the built front end in Debian's Chromium: real style sheets, real module loading.
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

const chromiumPath = "/usr/bin/chromium";
const repo = resolve(__dirname, "..");
const backendOrigin = "http://127.0.0.1:9"; // never contacted: nothing may talk to it while blocked
const good = {
  backendOrigin,
  publishableKey: "sb_publishable_ABCDEFGHIJKLMNOPQRSTUVWXYZ01234",
  studentOrigin: "http://127.0.0.1:10",
  expectedBackendOrigin: backendOrigin,
  expectedStudentOrigin: "http://127.0.0.1:10",
};
const blocked = { ...good, publishableKey: "sb_secret_0123456789abcdefghijklmnopqrstuvwxyz" };

const contentTypes: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
};

let workDir: string;
let browser: Browser;
const servers: Server[] = [];
const origins: Record<"good" | "blocked", string> = { good: "", blocked: "" };

async function buildWith(settings: typeof good, outDir: string) {
  await build({
    configFile: join(repo, "vite.config.ts"),
    logLevel: "silent",
    define: { __TV_BUILD_SETTINGS__: JSON.stringify(settings) },
    build: { outDir, emptyOutDir: true },
  });
}

/** Serves a build like a web host would: any unknown path gets the page itself. */
function serve(root: string): Promise<string> {
  return new Promise((done) => {
    const server = createServer((req, res) => {
      const path = normalize(decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname));
      let file = join(root, path);
      if (!file.startsWith(root) || !existsSync(file) || statSync(file).isDirectory()) file = join(root, "index.html");
      res.writeHead(200, { "content-type": contentTypes[extname(file)] ?? "application/octet-stream" });
      res.end(readFileSync(file));
    });
    servers.push(server);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      done(`http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}`);
    });
  });
}

const available = existsSync(chromiumPath);

beforeAll(async () => {
  if (!available) return;
  workDir = mkdtempSync(join(tmpdir(), "tv-web-browser-"));
  await buildWith(good, join(workDir, "good"));
  await buildWith(blocked, join(workDir, "blocked"));
  origins.good = await serve(join(workDir, "good"));
  origins.blocked = await serve(join(workDir, "blocked"));
  browser = await chromium.launch({
    executablePath: chromiumPath,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
  });
}, 120_000);

afterAll(async () => {
  await browser?.close();
  for (const server of servers) server.close();
  if (workDir) rmSync(workDir, { recursive: true, force: true });
});

/** Opens the page as a browser tab (no label) or as a shell window with that label. */
async function open(which: "good" | "blocked", label: string | null, path = "/") {
  const context = await browser.newContext({ viewport: { width: 900, height: 560 } });
  const page = await context.newPage();
  const requests: string[] = [];
  const errors: string[] = [];
  page.on("request", (r) => requests.push(r.url()));
  page.on("pageerror", (e) => errors.push(e.message));
  if (label !== null) {
    await page.addInitScript((l) => {
      (window as unknown as { __TV_SHELL__: unknown }).__TV_SHELL__ = {
        metadata: { currentWindow: { label: l } },
        invoke: () => Promise.resolve(null),
        transformCallback: () => 1,
        unregisterCallback() {},
        runCallback() {},
      };
    }, label);
  }
  await page.goto(origins[which] + path);
  await page.waitForLoadState("networkidle", { timeout: 10_000 });
  return { page, requests, errors, close: () => context.close() };
}

const rootChunks = (requests: string[]) =>
  requests.map((u) => new URL(u).pathname.match(/\/(WebShell|OverlayApp|ControlApp)-[\w-]+\.js$/)?.[1]).filter(Boolean);

function styleOf(page: Page, selector: string, props: string[]) {
  return page.$eval(
    selector,
    (el, names) => Object.fromEntries(names.map((n) => [n, getComputedStyle(el).getPropertyValue(n).trim()])),
    props,
  );
}

describe.skipIf(!available)("the built front end in Chromium", { timeout: 30_000 }, () => {
  it("shows the blocked screen and loads nothing else", async () => {
    const { page, requests, errors, close } = await open("blocked", null, "/any/path?x=1#y");
    await expect(page.textContent("#root")).resolves.toBe(
      "App blocked: unsafe configurationA server-side key must never be used here.",
    );
    expect(await styleOf(page, "#root p:first-child", ["font-weight", "color"])).toEqual({
      "font-weight": "600",
      color: expect.stringMatching(/^(rgb\(194, 0, 57\)|lab\(41\.\d+ 71\.\d+ 30\.\d+\))$/),
    });
    expect(await styleOf(page, "#root p:last-child", ["font-size", "line-height", "margin-top"])).toEqual({
      "font-size": "14px",
      "line-height": "20px",
      "margin-top": "8px",
    });
    expect(await styleOf(page, "html", ["background-color"])).toEqual({ "background-color": "rgb(15, 23, 42)" });
    expect(rootChunks(requests)).toEqual([]);
    expect(requests.some((u) => u.startsWith(backendOrigin))).toBe(false);
    expect(errors).toEqual([]);
    await close();
  });

  it("leaves the overlay window transparent and empty when blocked, while the control window shows why", async () => {
    const overlay = await open("blocked", "overlay");
    expect(await overlay.page.$eval("html", (el) => el.className)).toBe("overlay");
    expect(await overlay.page.innerHTML("#root")).toBe("");
    expect(await styleOf(overlay.page, "html", ["background-color", "overflow"])).toEqual({
      "background-color": "rgba(0, 0, 0, 0)",
      overflow: "hidden",
    });
    expect(await styleOf(overlay.page, "body", ["background-color"])).toEqual({ "background-color": "rgba(0, 0, 0, 0)" });
    expect(rootChunks(overlay.requests)).toEqual([]);
    await overlay.close();

    const control = await open("blocked", "control");
    await expect(control.page.textContent("#root")).resolves.toContain("App blocked: unsafe configuration");
    await control.close();
  });

  it.each([
    [null, "/deep/link?x=1#frag", "WebShell"],
    ["overlay", "/", "OverlayApp"],
    ["control", "/", "ControlApp"],
    ["settings", "/", "ControlApp"],
  ])("hands the window labelled %s (at %s) to %s alone", async (label, path, root) => {
    const { requests, errors, close } = await open("good", label, path);
    expect(rootChunks(requests)).toEqual([root]);
    expect(errors).toEqual([]);
    await close();
  });

  it("gives themed roots the dark tokens, the light ones beside tv-light, and nothing outside", async () => {
    const { page, close } = await open("good", null);
    const tokens = await page.evaluate(() => {
      const make = (cls: string) => {
        const el = document.createElement("div");
        el.className = cls;
        document.body.append(el);
        const style = getComputedStyle(el);
        return ["--tv-panel", "--tv-accent", "--tv-focus", "--tv-ease"].map((n) => style.getPropertyValue(n).trim());
      };
      return { dark: make("tv"), light: make("tv tv-light"), outside: make("") };
    });
    const ease = expect.stringMatching(/^cubic-bezier\(0?\.22, ?0?\.61, ?0?\.36, ?1\)$/);
    expect(tokens.dark).toEqual(["#111827", "#5b5fe8", "#a5b4fc", ease]);
    expect(tokens.light).toEqual(["#fff", "#5b5fe8", "#5b5fe8", ease]);
    expect(tokens.outside).toEqual(["", "", "", ""]);
    await close();
  });

  it("shortens every animation and transition inside a themed root to 1 ms when asked for reduced motion", async () => {
    const { page, close } = await open("good", null);
    const measure = () =>
      page.evaluate(() => {
        const root = document.createElement("div");
        root.className = "tv";
        root.innerHTML = '<p style="animation: x 220ms; transition: opacity 220ms"></p>';
        document.body.append(root);
        const style = getComputedStyle(root.firstElementChild!);
        const before = getComputedStyle(root.firstElementChild!, "::before");
        return [style.animationDuration, style.transitionDuration, before.transitionDuration];
      });
    expect((await measure()).slice(0, 2)).toEqual(["0.22s", "0.22s"]);
    await page.emulateMedia({ reducedMotion: "reduce" });
    expect(await measure()).toEqual(["0.001s", "0.001s", "0.001s"]);
    await close();
  });
});
