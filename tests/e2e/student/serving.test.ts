// How the gateway serves the student site and the teacher's browser variant: pre-compressed files,
// long cache lifetimes for hashed assets only, every route of the single page, and the browser
// variant's origin let through by the API.
import { describe, expect, it } from "vitest";
import { studentSiteOrigin } from "./studentSupport";

async function get(url: string, headers: Record<string, string> = {}) {
  const reply = await fetch(url, { headers });
  return { status: reply.status, headers: reply.headers, body: await reply.text() };
}

describe("serving the sites", () => {
  it("sends the student pages compressed, the page fresh and the hashed assets for a year", async () => {
    const page = await get(`${studentSiteOrigin()}/S/ABC234`, { "Accept-Encoding": "gzip, br" });
    expect(page.status).toBe(200);
    expect(page.headers.get("cache-control")).toBe("no-cache");
    expect(page.body).toContain('<div id="root">');
    const script = /src="(\/assets\/[^"]+\.js)"/.exec(page.body)?.[1];
    expect(script).toBeTruthy();
    // fetch asks for compression itself and decodes it; the header says what travelled.
    const asset = await fetch(`${studentSiteOrigin()}${script}`, { headers: { "Accept-Encoding": "br" } });
    expect(asset.headers.get("content-encoding")).toBe("br");
    expect(asset.headers.get("cache-control")).toBe("public, max-age=31536000, immutable");
    expect(asset.headers.get("content-type")).toBe("text/javascript; charset=utf-8");
    const plain = await get(`${studentSiteOrigin()}${script}`, { "Accept-Encoding": "identity" });
    expect(plain.headers.get("content-encoding")).toBeNull();
    expect(plain.body.length).toBeGreaterThan(1000);
    for (const route of ["/join", "/s/abc234", `/R/${"AB".repeat(16)}`, "/anything"]) {
      expect([route, (await get(`${studentSiteOrigin()}${route}`)).status]).toEqual([route, 200]);
    }
    expect((await get(`${studentSiteOrigin()}/assets/missing.js`)).status).toBe(404);
  });

  it("serves the browser variant on its own origin, which the API lets through", async () => {
    const web = process.env.TV_E2E_WEB_URL;
    if (!web) throw new Error("TV_E2E_WEB_URL is not set; run the test through scripts/test-e2e.sh");
    const page = await get(`${web}/some/route/of/the/page`);
    expect(page.status).toBe(200);
    expect(page.body).toContain('<div id="root">');
    const preflight = await fetch(`${process.env.TV_TEST_BACKEND_URL}/rest/v1/rpc/create_session`, {
      method: "OPTIONS",
      headers: { Origin: web, "Access-Control-Request-Method": "POST" },
    });
    expect(preflight.headers.get("access-control-allow-origin")).toBe(web);
  });
});
