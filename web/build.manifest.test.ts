// @vitest-environment node
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

interface ManifestChunk {
  file: string;
  name?: string;
  src?: string;
  isEntry?: boolean;
  isDynamicEntry?: boolean;
  imports?: string[];
  dynamicImports?: string[];
  css?: string[];
}
type Manifest = Record<string, ManifestChunk>;

const repo = resolve(__dirname, "..");
let outDir: string;
let manifest: Manifest;

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), "tv-web-build-"));
  await build({
    configFile: join(repo, "vite.config.ts"),
    logLevel: "silent",
    build: {
      outDir,
      emptyOutDir: true,
      rolldownOptions: {
        input: {
          index: join(repo, "web/index.html"),
          leaky: join(repo, "web/test/fixtures/leakyRoot.ts"),
        },
      },
    },
  });
  manifest = JSON.parse(readFileSync(join(outDir, ".vite/manifest.json"), "utf8"));
}, 120_000);

afterAll(() => {
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

/**
 * Every chunk a page fetches once it has loaded `key`, including what it may load later on demand.
 * A chunk that imports the page's entry (for the shared preload helper, say) finds it loaded already,
 * and the entry's own on-demand roots are the boot module's choice, not the importer's.
 */
function reachable(key: string, followDynamic: boolean): Set<string> {
  const seen = new Set<string>();
  const visit = (k: string) => {
    if (seen.has(k)) return;
    const chunk = manifest[k];
    if (!chunk) throw new Error(`manifest has no chunk ${k}`);
    seen.add(k);
    if (chunk.isEntry && k !== key) return;
    for (const next of chunk.imports ?? []) visit(next);
    if (followDynamic) for (const next of chunk.dynamicImports ?? []) visit(next);
  };
  visit(key);
  return seen;
}

const forbiddenForOverlay = new Set(["backend", "lab"]);

/** Why a root's chunks break the overlay's group: the live class model or the backend client. */
function overlayOffenders(key: string): string[] {
  const offenders: string[] = [];
  for (const k of reachable(key, true)) {
    const chunk = manifest[k];
    if (chunk.name && forbiddenForOverlay.has(chunk.name)) offenders.push(`chunk ${chunk.name}`);
    if (chunk.src?.startsWith("lab/")) offenders.push(chunk.src);
    // The client library names itself in every request header; no other module carries that text.
    if (readFileSync(join(outDir, chunk.file), "utf8").includes("supabase-js/")) offenders.push(`client library in ${chunk.file}`);
  }
  return offenders;
}

describe("module groups of the built front end", () => {
  it("loads no root and no backend code from the boot module itself", () => {
    const boot = reachable("index.html", false);
    const names = [...boot].map((k) => manifest[k].name ?? k);
    expect(names).not.toContain("backend");
    expect(names).not.toContain("lab");
    for (const root of ["screens/WebShell.tsx", "presenter/OverlayApp.tsx", "screens/ControlApp.tsx"]) {
      expect(boot.has(root)).toBe(false);
      expect(manifest["index.html"].dynamicImports).toContain(root);
      expect(manifest[root].isDynamicEntry).toBe(true);
    }
  });

  it("never lets the overlay root reach the live class model or the backend client", () => {
    expect(overlayOffenders("presenter/OverlayApp.tsx")).toEqual([]);
  });

  it("notices a root that does pull in the backend client", () => {
    expect(overlayOffenders("test/fixtures/leakyRoot.ts")).toContain("chunk backend");
  });

  it("keeps the presenter layer out of the control root", () => {
    for (const k of reachable("screens/ControlApp.tsx", true)) {
      expect(manifest[k].name).not.toBe("presenter");
      expect(manifest[k].src ?? "").not.toMatch(/^presenter\//);
    }
  });

  it("gives each root the theme sheet", () => {
    for (const root of ["screens/WebShell.tsx", "presenter/OverlayApp.tsx", "screens/ControlApp.tsx"]) {
      const css = [...reachable(root, false)].flatMap((k) => manifest[k].css ?? []);
      expect(css.some((file) => readFileSync(join(outDir, file), "utf8").includes("--tv-panel"))).toBe(true);
    }
  });

  it("keeps the base sheet's utilities to those of the blocked screen, with Inter in seven subsets", () => {
    const [sheet] = manifest["index.html"].css ?? [];
    const css = readFileSync(join(outDir, sheet), "utf8");
    const utilities = new Set(css.match(/(?<=[{}\s,]|^)\.[a-z][\w-]*(?=\{)/g));
    expect([...utilities].sort()).toEqual(
      [".font-semibold", ".grid", ".h-full", ".mt-2", ".p-8", ".place-items-center", ".text-center", ".text-rose-700", ".text-sm", ".text-zinc-600"],
    );
    const faces = css.match(/@font-face\{[^}]*\}/g) ?? [];
    expect(faces).toHaveLength(7);
    for (const face of faces) {
      expect(face).toMatch(/font-family:\s*"?Inter Variable"?/);
      expect(face).toMatch(/font-display:\s*swap/);
      expect(face).toMatch(/unicode-range:/);
    }
  });
});
