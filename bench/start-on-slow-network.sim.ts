// "Start class" in the real program on a slow network: launches the program again and again, each
// time with a fresh temporary home (so a fresh anonymous teacher), clicks "Start class" as soon as it
// is enabled, and records what the page shows and when, what the backend holds, and when each of the
// page's backend requests went out and was answered. Prints a per-launch table and a summary; asserts
// nothing. Run it with bench/start-on-slow-network.sh (see there), which puts the slow relay between
// the program and the backend and sets the variables below.
//
//   TV_SLOWSTART_LAUNCHES       launches (default 20)
//   TV_SLOWSTART_MAX_DELAY_MS   the relay's largest delay per chunk, for the printout (default 2500)
//   TV_SLOWSTART_DIRECT_URL     the gateway itself, behind the relay: the benchmark's own reads go there
//   TV_TEST_BACKEND_URL         the address the program was built against (the relay)
//   TV_SLOWSTART_GATEWAY_LOG    optional: the notes of bench/start-on-slow-network-tap.mjs, which sits
//                               between the relay and the gateway (requests as they reached the gateway)
//   TV_SLOWSTART_OUT            optional: a file for the figures as JSON

import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";
import { afterAll, it } from "vitest";
import { closeBackendClients, ok, serviceClient, sleep, type Backend, type SessionRow } from "../tests/e2e/support/backend";
import { exitAllPrograms, launchProgram, type RunningProgram } from "../tests/e2e/support/nativeApp";
import { signedIn, startEnabled, startOutcome } from "../tests/e2e/class/pageScripts";

const launches = Number(process.env.TV_SLOWSTART_LAUNCHES ?? 20);
const maxDelayMs = Number(process.env.TV_SLOWSTART_MAX_DELAY_MS ?? 2500);
const relayUrl = process.env.TV_TEST_BACKEND_URL ?? "";
const directUrl = process.env.TV_SLOWSTART_DIRECT_URL ?? "";
const outFile = process.env.TV_SLOWSTART_OUT;
const gatewayLog = process.env.TV_SLOWSTART_GATEWAY_LOG;

// The outcome, then 30 s more to see whether a class shows after an error;
// "Starting…" still shown 60 s after the click is a hang. Every wait is bounded.
const watchAfterClickMs = 60_000;
const watchAfterOutcomeMs = 30_000;
const watchCapMs = 100_000;
const enabledBoundMs = 60_000;
const readBoundMs = 10_000;

afterAll(async () => {
  await exitAllPrograms();
  await closeBackendClients();
});

/** The benchmark's own reads go straight to the gateway, not through the relay. */
function directBackend(): Backend {
  const key = process.env.TV_TEST_PUBLISHABLE_KEY;
  const secretKey = process.env.TV_TEST_SECRET_KEY;
  if (!directUrl || !relayUrl || !key || !secretKey) {
    throw new Error("TV_SLOWSTART_DIRECT_URL, TV_TEST_BACKEND_URL and the stack's keys must be set; run bench/start-on-slow-network.sh");
  }
  return { url: directUrl, key, secretKey };
}

async function allClasses(): Promise<SessionRow[]> {
  return ok<SessionRow[]>(
    serviceClient(directBackend()).from("sessions").select("*").order("created_at", { ascending: true }).abortSignal(AbortSignal.timeout(readBoundMs)),
    "reading classes",
  );
}

/** Ends classes behind the program's back (it has exited by then), so none is left running. */
async function closeClasses(ids: string[]): Promise<void> {
  if (ids.length === 0) return;
  await ok(
    serviceClient(directBackend())
      .from("sessions")
      .update({ status: "closed", closed_at: new Date().toISOString() })
      .in("id", ids)
      .eq("status", "active")
      .abortSignal(AbortSignal.timeout(readBoundMs)),
    "closing the launch's classes",
  );
}

/** What the page shows, as the recorder notes it whenever it changes. Times in ms from the click. */
interface PageState {
  t: number;
  /** "started" once the class-in-progress screen shows, else the start screen's error text, else null. */
  outcome: string | null;
  /** The start screen's button text ("Start class", "Starting…"), null when the start screen is gone. */
  button: string | null;
  signedIn: boolean;
  /** The class-in-progress screen's own error line, if any. */
  classError: string | null;
  /** The class code the class-in-progress screen shows. */
  code: string | null;
}

/**
 * Installs a recorder of what the page shows (on every DOM change and every 50 ms), then clicks
 * "Start class" in the same turn. Answers the click's time as the page's performance.now().
 */
const recordAndClick = `(() => {
  const t0 = performance.now();
  const bench = { t0, log: [] };
  window.__tvSlowStart = bench;
  let last = "";
  const state = () => ({
    outcome: ${startOutcome},
    button: document.querySelector("form.tv-pstart button.tv-pstart-btn")?.textContent?.trim() ?? null,
    signedIn: ${signedIn},
    classError: document.querySelector("div.tv-pstart .tv-pstart-error")?.textContent ?? null,
    code: document.querySelector(".tv-ip-end") ? (document.querySelector(".tv-pstart-sub b:nth-of-type(2)")?.textContent ?? null) : null,
  });
  const note = () => {
    const now = state();
    const key = JSON.stringify(now);
    if (key === last) return;
    last = key;
    bench.log.push({ t: performance.now() - t0, ...now });
  };
  note();
  const button = document.querySelector("form.tv-pstart button.tv-pstart-btn");
  if (!button || button.disabled) throw new Error("Start class is not enabled");
  button.click();
  new MutationObserver(note).observe(document.documentElement, { subtree: true, childList: true, characterData: true, attributes: true });
  bench.timer = setInterval(note, 50);
  return t0;
})()`;

const readLog = `(window.__tvSlowStart ? window.__tvSlowStart.log : null)`;

interface Request {
  path: string;
  /** Sent and answered, in s from the click (negative: before it). */
  sent: number;
  answered: number | null;
}

/** The page's requests to the backend (Resource Timing), from its start, in s from the click. */
function requestsScript(origin: string): string {
  return `(() => {
    const t0 = window.__tvSlowStart ? window.__tvSlowStart.t0 : 0;
    return performance.getEntriesByType("resource")
      .filter((e) => e.name.startsWith(${JSON.stringify(origin)}))
      .map((e) => ({ path: new URL(e.name).pathname, sent: (e.startTime - t0) / 1000, answered: e.responseEnd > 0 ? (e.responseEnd - t0) / 1000 : null }));
  })()`;
}

/** One line of the tap's notes. */
interface TapNote {
  t: number;
  c: number;
  e: "open" | "req" | "res";
  m?: string;
  p?: string;
  s?: number;
}

/** A request as the gateway saw it: arrival and answer in s from the click. */
interface AtGateway {
  method: string;
  path: string;
  arrived: number;
  answered: number | null;
  status: number | null;
}

function tapNotes(): TapNote[] {
  if (!gatewayLog || !existsSync(gatewayLog)) return [];
  const notes: TapNote[] = [];
  for (const line of readFileSync(gatewayLog, "utf8").split("\n")) {
    try {
      if (line) notes.push(JSON.parse(line) as TapNote);
    } catch {
      // a line cut short while the tap was writing it
    }
  }
  return notes;
}

/** The connections opened and the requests that reached the gateway between `from` and `to` (epoch ms). */
function atGateway(from: number, to: number, clickedAt: number): { connections: number; requests: AtGateway[] } | null {
  if (!gatewayLog) return null;
  const notes = tapNotes().filter((n) => n.t >= from && n.t <= to);
  const waiting = new Map<number, AtGateway[]>();
  const requests: AtGateway[] = [];
  for (const n of notes) {
    if (n.e === "req") {
      const request = { method: n.m ?? "?", path: n.p ?? "?", arrived: (n.t - clickedAt) / 1000, answered: null, status: null };
      requests.push(request);
      waiting.set(n.c, [...(waiting.get(n.c) ?? []), request]);
    } else if (n.e === "res") {
      const request = waiting.get(n.c)?.shift();
      if (request) {
        request.answered = (n.t - clickedAt) / 1000;
        request.status = n.s ?? null;
      }
    }
  }
  return { connections: notes.filter((n) => n.e === "open").length, requests };
}

interface LaunchResult {
  launch: number;
  /** s from the launch: both pages listed, "Start class" enabled. */
  pagesS: number | null;
  enabledS: number | null;
  /** s from the page's navigation start to the click (the page's own clock). */
  clickAfterPageStartS: number | null;
  signedInAtClick: boolean | null;
  /** s from the click until the stored sign-in appeared. */
  signedInS: number | null;
  first: "class" | "error" | "none";
  firstS: number | null;
  errorText: string | null;
  /** A class shown after the start screen had shown its error: the fault. */
  classAfterErrorS: number | null;
  /** What showed 60 s after the click. */
  at60: "class" | "error" | "starting" | "start" | "other";
  hung: boolean;
  shownAtEnd: "class" | "no class";
  shownCode: string | null;
  classError: string | null;
  /** Classes the backend made during the launch, and how many of them were active at the end of the watch. */
  madeClasses: number;
  activeClasses: number;
  /** Classes that appeared only after the program exited. */
  lateClasses: number;
  backend: "one" | "none" | "lost" | "duplicate" | "mismatch" | "unread";
  requests: Request[];
  /** The same launch as the gateway saw it (with the tap): connections opened, requests incl. CORS preflights. */
  gateway: { connections: number; requests: AtGateway[] } | null;
  note: string | null;
  exit: number | string | null;
}

const s = (ms: number) => Math.round(ms / 100) / 10;
const fmt = (v: number | null, suffix = "") => (v === null ? "-" : `${v.toFixed(1)}${suffix}`);
const sorted = (values: number[]) => [...values].sort((a, b) => a - b);
function median(values: number[]): number | null {
  if (values.length === 0) return null;
  const v = sorted(values);
  const mid = Math.floor(v.length / 2);
  return v.length % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}
const triple = (values: number[]) =>
  values.length === 0 ? "-" : `${fmt(sorted(values)[0])} / ${fmt(median(values))} / ${fmt(sorted(values)[values.length - 1])} s`;
const normalCode = (code: string | null) => (code ?? "").replace(/[^A-Z0-9]/gi, "").toUpperCase();

function stateAt(log: PageState[], ms: number): PageState | null {
  let found: PageState | null = null;
  for (const entry of log) if (entry.t <= ms) found = entry;
  return found;
}

function shownState(state: PageState | null): LaunchResult["at60"] {
  if (!state) return "other";
  if (state.outcome === "started") return "class";
  if (state.outcome) return "error";
  if (state.button === "Starting…") return "starting";
  if (state.button === "Start class") return "start";
  return "other";
}

async function oneLaunch(n: number): Promise<LaunchResult> {
  const result: LaunchResult = {
    launch: n,
    pagesS: null,
    enabledS: null,
    clickAfterPageStartS: null,
    signedInAtClick: null,
    signedInS: null,
    first: "none",
    firstS: null,
    errorText: null,
    classAfterErrorS: null,
    at60: "other",
    hung: false,
    shownAtEnd: "no class",
    shownCode: null,
    classError: null,
    madeClasses: 0,
    activeClasses: 0,
    lateClasses: 0,
    backend: "unread",
    requests: [],
    gateway: null,
    note: null,
    exit: null,
  };
  const before = new Set((await allClasses()).map((row) => row.id));
  const launchedAt = Date.now();
  let program: RunningProgram | null = null;
  let log: PageState[] = [];
  let clickedAt: number | null = null;
  try {
    program = await launchProgram({ startTimeoutMs: 60_000 });
    result.pagesS = s(Date.now() - launchedAt);
    await program.waitFor("control", startEnabled, enabledBoundMs);
    result.enabledS = s(Date.now() - launchedAt);
    const clickPageMs = await program.evaluate<number>("control", recordAndClick, readBoundMs);
    clickedAt = Date.now();
    result.clickAfterPageStartS = s(clickPageMs);

    for (;;) {
      const read = await program.evaluate<PageState[] | null>("control", readLog, readBoundMs);
      if (read === null) {
        result.note = "the page reloaded during the watch";
        break;
      }
      log = read;
      const outcome = log.find((entry) => entry.outcome !== null);
      const until = Math.min(watchCapMs, outcome ? Math.max(watchAfterClickMs, outcome.t + watchAfterOutcomeMs) : watchAfterClickMs);
      if (Date.now() - clickedAt >= until) break;
      await sleep(250);
    }
    result.requests = await program
      .evaluate<Request[]>("control", requestsScript(new URL(relayUrl).origin), readBoundMs)
      .then((list) => list.map((r) => ({ path: r.path, sent: Math.round(r.sent * 10) / 10, answered: r.answered === null ? null : Math.round(r.answered * 10) / 10 })))
      .catch(() => []);
  } catch (e) {
    result.note = (e as Error).message.split("\n")[0].slice(0, 300);
  }

  if (log.length > 0) {
    result.signedInAtClick = log[0].signedIn;
    const signed = log.find((entry) => entry.signedIn);
    result.signedInS = signed ? s(signed.t) : null;
    const outcome = log.find((entry) => entry.outcome !== null);
    if (outcome) {
      result.first = outcome.outcome === "started" ? "class" : "error";
      result.firstS = s(outcome.t);
      if (result.first === "error") {
        result.errorText = outcome.outcome;
        const later = log.find((entry) => entry.t > outcome.t && entry.outcome === "started");
        result.classAfterErrorS = later ? s(later.t) : null;
      }
    }
    const at60 = stateAt(log, watchAfterClickMs);
    result.at60 = shownState(at60);
    result.hung = result.at60 === "starting";
    const last = log[log.length - 1];
    result.shownAtEnd = last.outcome === "started" ? "class" : "no class";
    result.shownCode = last.code;
    result.classError = [...log].reverse().find((entry) => entry.classError)?.classError ?? null;
  }

  // What the backend made for this launch, read before the program goes (it could still end a class).
  let made: SessionRow[] = [];
  try {
    made = (await allClasses()).filter((row) => !before.has(row.id));
    const active = made.filter((row) => row.status === "active");
    result.madeClasses = made.length;
    result.activeClasses = active.length;
    if (active.length > 1) result.backend = "duplicate";
    else if (result.shownAtEnd === "class" && active.length === 1) {
      result.backend = normalCode(active[0].code) === normalCode(result.shownCode) ? "one" : "mismatch";
    } else if (result.shownAtEnd === "class") result.backend = "mismatch";
    else if (active.length === 1) result.backend = "lost";
    else result.backend = "none";
  } catch (e) {
    result.note = `${result.note ? result.note + "; " : ""}${(e as Error).message.slice(0, 200)}`;
  }

  if (program) result.exit = await program.exit();
  result.gateway = atGateway(launchedAt, Date.now(), clickedAt ?? launchedAt);
  // A request still inside the relay when the program went could still make a class.
  await sleep(3_000);
  try {
    const after = (await allClasses()).filter((row) => !before.has(row.id));
    result.lateClasses = after.length - made.length;
    await closeClasses(after.filter((row) => row.status === "active").map((row) => row.id));
  } catch (e) {
    result.note = `${result.note ? result.note + "; " : ""}${(e as Error).message.slice(0, 200)}`;
  }
  return result;
}

/** Round trips of a bare request through the relay and straight to the gateway. */
async function probe(url: string, times: number): Promise<number[]> {
  const out: number[] = [];
  for (let i = 0; i < times; i += 1) {
    const asked = performance.now();
    const response = await fetch(`${url}/auth/v1/health`, { signal: AbortSignal.timeout(30_000) });
    await response.text();
    out.push((performance.now() - asked) / 1000);
  }
  return out;
}

function pad(text: string, width: number): string {
  return text.length >= width ? text : text + " ".repeat(width - text.length);
}

function table(results: LaunchResult[]): string {
  const head = ["#", "enabled", "signed-in", "first", "at", "error→class", "at 60 s", "classes", "backend", "exit"];
  const widths = [3, 8, 10, 6, 7, 12, 9, 8, 10, 5];
  const rows = results.map((r) => [
    String(r.launch),
    fmt(r.enabledS, "s"),
    r.signedInAtClick ? "at click" : fmt(r.signedInS, "s"),
    r.first,
    fmt(r.firstS, "s"),
    r.first === "error" ? fmt(r.classAfterErrorS, "s") : "",
    r.at60,
    `${r.activeClasses}/${r.madeClasses}${r.lateClasses ? `+${r.lateClasses}` : ""}`,
    r.backend,
    String(r.exit ?? "-"),
  ]);
  const lines = [head, ...rows].map((cells) => cells.map((c, i) => pad(c, widths[i])).join(" ").trimEnd());
  const notes = results.filter((r) => r.note || r.errorText || r.classError).map((r) => {
    const parts = [r.errorText && `error text: "${r.errorText}"`, r.classError && `class screen error: "${r.classError}"`, r.note && `note: ${r.note}`];
    return `  launch ${r.launch}: ${parts.filter(Boolean).join("; ")}`;
  });
  return [...lines, ...(notes.length ? ["", ...notes] : [])].join("\n");
}

/** Per launch, each backend request as sent–answered, in s from the click. */
function requestLines(results: LaunchResult[]): string {
  const short = (path: string) => path.replace(/^\/(rest|auth|realtime)\/v1\//, "").replace(/^rpc\//, "");
  return results
    .map((r) => {
      const parts = r.requests.map((q) => `${short(q.path)} ${q.sent.toFixed(1)}→${q.answered === null ? "?" : q.answered.toFixed(1)}`);
      return `  ${pad(String(r.launch), 3)} ${parts.join(", ") || "(none recorded)"}`;
    })
    .join("\n");
}

/** Per launch, each request as it reached the gateway (arrival in s from the click, the gateway's answer time in ms). */
function gatewayLines(results: LaunchResult[]): string {
  const short = (path: string) => path.replace(/^\/(rest|auth|realtime)\/v1\//, "").replace(/^rpc\//, "");
  return results
    .map((r) => {
      if (!r.gateway) return `  ${pad(String(r.launch), 3)} (no tap)`;
      const end = r.firstS === null ? Infinity : r.firstS + 0.5;
      const shown = r.gateway.requests.filter((q) => q.arrived <= end);
      const parts = shown.map(
        (q) => `${q.method === "OPTIONS" ? "pre " : q.method === "GET" ? "" : q.method + " "}${short(q.path)} ${q.arrived.toFixed(1)}` +
          `${q.answered === null ? " (no answer)" : ` +${Math.round((q.answered - q.arrived) * 1000)}ms`}${q.status !== null && q.status >= 400 ? ` ${q.status}` : ""}`,
      );
      return `  ${pad(String(r.launch), 3)} ${r.gateway.connections} conn; ${parts.join(", ") || "(none)"}${r.gateway.requests.length > shown.length ? ` … ${r.gateway.requests.length - shown.length} more later` : ""}`;
    })
    .join("\n");
}

function gatewaySummary(results: LaunchResult[]): string {
  const withTap = results.filter((r) => r.gateway);
  if (withTap.length === 0) return "  (no tap notes)";
  const beforeOutcome = (r: LaunchResult) => r.gateway!.requests.filter((q) => r.firstS === null || q.arrived <= r.firstS);
  const all = withTap.flatMap((r) => r.gateway!.requests);
  const took = (list: AtGateway[]) => list.flatMap((q) => (q.answered === null ? [] : [(q.answered - q.arrived) * 1000]));
  const counts = (values: number[]) => (values.length === 0 ? "-" : `${sorted(values)[0]} / ${median(values)} / ${sorted(values)[values.length - 1]}`);
  const ms = (values: number[]) => (values.length === 0 ? "-" : `${Math.round(sorted(values)[0])} / ${Math.round(median(values)!)} / ${Math.round(sorted(values)[values.length - 1])} ms`);
  return [
    `  requests reaching the gateway between the click and the first outcome, per launch (min/median/max): ${counts(withTap.map((r) => beforeOutcome(r).length))}` +
      `, of them CORS preflights (OPTIONS): ${counts(withTap.map((r) => beforeOutcome(r).filter((q) => q.method === "OPTIONS").length))}`,
    `  connections opened per launch: ${counts(withTap.map((r) => r.gateway!.connections))}`,
    // From the request's head to the answer: a body the relay passes on as a later chunk is waited for too.
    `  the gateway's time per request (request head in to answer out; includes waiting for a body that came in a later chunk), preflights: ${ms(took(all.filter((q) => q.method === "OPTIONS")))}; others: ${ms(took(all.filter((q) => q.method !== "OPTIONS")))}`,
    `  requests the gateway never answered: ${all.filter((q) => q.answered === null).length} of ${all.length}`,
  ].join("\n");
}

/** The median send and answer time of each kind of request, and how long it took, over the launches. */
function requestSummary(results: LaunchResult[]): string {
  const byPath = new Map<string, { sent: number[]; took: number[]; count: number }>();
  for (const r of results) {
    const seen = new Set<string>();
    for (const q of r.requests) {
      // The first of each kind per launch: the ones the start waits for.
      if (seen.has(q.path)) continue;
      seen.add(q.path);
      const entry = byPath.get(q.path) ?? { sent: [], took: [], count: 0 };
      entry.count += 1;
      entry.sent.push(q.sent);
      if (q.answered !== null) entry.took.push(q.answered - q.sent);
      byPath.set(q.path, entry);
    }
  }
  return [...byPath.entries()]
    .sort((a, b) => (median(a[1].sent) ?? 0) - (median(b[1].sent) ?? 0))
    .map(([path, e]) => `  ${pad(path, 34)} in ${e.count} launches; sent at ${fmt(median(e.sent))} s (median), took min/median/max ${triple(e.took)}`)
    .join("\n");
}

function summary(results: LaunchResult[], relay: number[], direct: number[]): string {
  const started = results.filter((r) => r.first === "class");
  const failed = results.filter((r) => r.first === "error");
  const faulted = failed.filter((r) => r.classAfterErrorS !== null);
  const hung = results.filter((r) => r.hung);
  const none = results.filter((r) => r.first === "none" && !r.hung);
  const count = (what: LaunchResult["backend"]) => results.filter((r) => r.backend === what).length;
  const errors = new Map<string, number>();
  for (const r of failed) errors.set(r.errorText ?? "", (errors.get(r.errorText ?? "") ?? 0) + 1);
  const lines = [
    `launches: ${results.length}, relay delay per chunk 0-${maxDelayMs} ms`,
    `a request through the relay (GET /auth/v1/health, ${relay.length} in a row): min/median/max ${triple(relay)}; straight to the gateway ${triple(direct)}`,
    `started (class shown first): ${started.length}`,
    `failed (start screen's error first): ${failed.length}${[...errors.entries()].map(([text, n]) => `\n    ${n} × "${text}"`).join("")}`,
    `failed then class shown (within 30 s of the error): ${faulted.length}${faulted.length ? `, the class shown ${triple(faulted.map((r) => r.classAfterErrorS! - r.firstS!))} after the error` : ""}`,
    `hung ("Starting…" at 60 s): ${hung.length}`,
    `no outcome and not starting at 60 s: ${none.length}`,
    `backend per launch: exactly one active class, the one shown: ${count("one")}; none (and none shown): ${count("none")}; lost (active, not shown): ${count("lost")}; duplicate (2+ active): ${count("duplicate")}; shown class not the active one: ${count("mismatch")}; unread: ${count("unread")}; classes made after the program exited: ${results.reduce((n, r) => n + r.lateClasses, 0)}`,
    `start times of the successful starts (click to class, min / median / max): ${triple(started.map((r) => r.firstS!))}`,
    `error times (click to error): ${triple(failed.map((r) => r.firstS!))}`,
    `launch to "Start class" enabled: ${triple(results.flatMap((r) => (r.enabledS === null ? [] : [r.enabledS])))}`,
    `signed in at the click: ${results.filter((r) => r.signedInAtClick).length} of ${results.length}; click to sign-in stored: ${triple(results.flatMap((r) => (r.signedInAtClick || r.signedInS === null ? [] : [r.signedInS])))}`,
  ];
  return lines.join("\n");
}

it(`starts a class ${launches} times behind a relay that delays each chunk 0-${maxDelayMs} ms`, async () => {
  if (!Number.isInteger(launches) || launches < 1) throw new Error(`TV_SLOWSTART_LAUNCHES must be a positive whole number, not ${process.env.TV_SLOWSTART_LAUNCHES}`);
  directBackend();
  const relay = await probe(relayUrl, 10);
  const direct = await probe(directUrl, 10);
  console.log(`start-on-slow-network: program API ${relayUrl} (relay, 0-${maxDelayMs} ms per chunk) -> gateway ${directUrl}`);
  const results: LaunchResult[] = [];
  for (let n = 1; n <= launches; n += 1) {
    const r = await oneLaunch(n);
    results.push(r);
    console.log(
      `start-on-slow-network: launch ${n}/${launches}: enabled ${fmt(r.enabledS, "s")}, first ${r.first} at ${fmt(r.firstS, "s")}` +
        `${r.classAfterErrorS !== null ? `, class shown after the error at ${fmt(r.classAfterErrorS, "s")}` : ""}, at 60 s ${r.at60}, backend ${r.backend}${r.note ? ` (${r.note})` : ""}`,
    );
  }
  const text = [
    "",
    "== Start class on a slow network: per launch (times in s; enabled from the launch, the rest from the click) ==",
    table(results),
    "",
    "== The page's backend requests per launch (sent→answered, s from the click; negative: before it) ==",
    requestLines(results),
    "",
    "== Requests over all launches (the first of each kind per launch) ==",
    requestSummary(results),
    "",
    "== The same requests at the gateway, up to the first outcome (arrival in s from the click, then the gateway's time; pre = CORS preflight) ==",
    gatewayLines(results),
    gatewaySummary(results),
    "",
    "== Summary ==",
    summary(results, relay, direct),
    "",
  ].join("\n");
  console.log(text);
  if (outFile) {
    mkdirSync(dirname(outFile), { recursive: true });
    writeFileSync(outFile, JSON.stringify({ launches, maxDelayMs, relayUrl, directUrl, probe: { relay, direct }, results }, null, 2));
    writeFileSync(outFile.replace(/\.json$/, "") + ".txt", text);
    console.log(`start-on-slow-network: figures written to ${outFile} and ${outFile.replace(/\.json$/, "")}.txt`);
  }
});
