// Benchmark (not a test) of the class report builder: buildReportPdf for 100, 1,000 and 5,000
// questions (mixed bodies, a tenth hidden) in Node and in Chromium. Run from the repository:
//
//   node bench/report.mjs
//
// Goal: 1,000 questions under 300 ms and under 1 MB. Prints the median and slowest of 7 runs and
// the PDF's size per class size as JSON. Vite serves the sources on a loopback port for both.

import { chromium } from "playwright-core";
import { createServer } from "vite";
import { runReportBench } from "./reportFixture.mjs";

const sizes = [100, 1000, 5000];
const server = await createServer({
  configFile: false,
  root: process.cwd(),
  logLevel: "error",
  server: { host: "127.0.0.1", port: 0, strictPort: false, hmr: false },
  optimizeDeps: { include: ["jspdf"] },
});
let browser;
try {
  await server.listen();
  const { buildReportPdf } = await server.ssrLoadModule("/web/report/buildReportPdf.ts");
  const node = runReportBench(buildReportPdf, sizes);

  const address = server.httpServer.address();
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true });
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${address.port}/bench/report.html`);
  await page.waitForFunction(() => window.benchReady === true, null, { timeout: 60_000 });
  const inChromium = await page.evaluate((s) => window.runReportBench(s), sizes);

  console.log(JSON.stringify({ node, chromium: inChromium, goal: "1,000 questions: < 300 ms, < 1 MB" }, null, 2));
} finally {
  await browser?.close();
  await server.close();
}
