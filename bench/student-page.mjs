// The join page on a phone over loopback: bytes on the wire and time to a usable ask box, with an
// empty cache (a new browser context each run) and with a warm one (the same context again).
// Run through bench/student.sh, which sets TV_BENCH_* and serves a fresh build.
import { createClient } from "@supabase/supabase-js";
import { chromium } from "playwright-core";
import WebSocket from "ws";

const api = process.env.TV_BENCH_BACKEND_URL;
const site = process.env.TV_BENCH_STUDENT_URL;
const key = process.env.TV_BENCH_PUBLISHABLE_KEY;
if (!api || !site || !key) throw new Error("run bench/student.sh (TV_BENCH_BACKEND_URL, TV_BENCH_STUDENT_URL, TV_BENCH_PUBLISHABLE_KEY)");
const runs = Number(process.env.TV_BENCH_RUNS ?? 7);

const teacher = createClient(api, key, { auth: { persistSession: false }, realtime: { transport: WebSocket } });
await teacher.auth.signInAnonymously();
const { data: session, error } = await teacher.rpc("create_session", { p_title: null });
if (error) throw new Error(`create_session: ${error.message}`);

// Marks the moment the ask box becomes usable, without the polling delay of waiting from outside.
const markReady = () => {
  const check = () => {
    if (document.querySelector("textarea[data-ready]") && !window.__tvReady) window.__tvReady = performance.now();
  };
  new MutationObserver(check).observe(document, { subtree: true, childList: true, attributes: true });
};

async function measure(page, cdp) {
  const sizes = new Map();
  const onFinished = (e) => sizes.set(e.requestId, e.encodedDataLength);
  const onWs = (e) => sizes.set(`ws-${e.requestId}-${sizes.size}`, e.response.payloadData.length);
  cdp.on("Network.loadingFinished", onFinished);
  cdp.on("Network.webSocketFrameReceived", onWs);
  await page.goto(`${site}/s/${session.code}`);
  await page.waitForFunction(() => window.__tvReady !== undefined, null, { timeout: 20_000 });
  const readyMs = await page.evaluate(() => window.__tvReady);
  await page.waitForLoadState("networkidle");
  cdp.off("Network.loadingFinished", onFinished);
  cdp.off("Network.webSocketFrameReceived", onWs);
  let bytes = 0;
  for (const size of sizes.values()) bytes += size;
  return { readyMs, bytes };
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--disable-gpu"] });
const phone = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 3 };
const cold = [];
const warm = [];
try {
  for (let i = 0; i < runs; i++) {
    const context = await browser.newContext(phone);
    await context.addInitScript(markReady);
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send("Network.enable");
    cold.push(await measure(page, cdp));
    warm.push(await measure(page, cdp));
    await context.close();
  }
} finally {
  await browser.close();
  await teacher.rpc("end_session", { p_session_id: session.id });
}

const report = (list) => ({
  readyMsMedian: Math.round(median(list.map((r) => r.readyMs))),
  readyMsMax: Math.round(Math.max(...list.map((r) => r.readyMs))),
  transferredKB: Math.round(median(list.map((r) => r.bytes)) / 102.4) / 10,
});
console.log(JSON.stringify({ bench: "student-page", runs, goals: { transferredKB: 150, coldReadyMs: 500 }, cold: report(cold), warm: report(warm) }, null, 2));
