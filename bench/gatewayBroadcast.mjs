// Benchmark (not a test): broadcast fan-out of the local backend's gateway.
//
//   bash bench/gateway-broadcast.sh                 (builds, starts a private backend, runs this, stops it)
//   node bench/gatewayBroadcast.mjs                 (against a running backend named by the env below)
//
// Env: TV_BENCH_BACKEND_URL, TV_BENCH_PUBLISHABLE_KEY, TV_BENCH_GATEWAY_PID (for memory),
// TV_BENCH_SOCKETS (1000), TV_BENCH_RATE (questions per second, 20), TV_BENCH_SECONDS (30).
//
// One class; TV_BENCH_SOCKETS students each hold their own realtime socket joined to the class's
// private channel; students ask TV_BENCH_RATE questions per second for TV_BENCH_SECONDS. For every
// question and socket it records when the broadcast arrived, and prints the delivery latency from
// the moment the ask call returned (median, p99; a broadcast may even arrive first), the latency
// from the moment the call was sent, the messages lost, and the gateway's memory per socket.

import { Worker, isMainThread, parentPort, workerData } from "node:worker_threads";
import { readFileSync } from "node:fs";
import { availableParallelism } from "node:os";
import WebSocket from "ws";

const now = () => Number(process.hrtime.bigint()) / 1e6; // ms, one clock for every thread

if (isMainThread) await main();
else await socketWorker();

async function main() {
  const url = need("TV_BENCH_BACKEND_URL");
  const key = need("TV_BENCH_PUBLISHABLE_KEY");
  const sockets = Number(process.env.TV_BENCH_SOCKETS ?? 1000);
  const rate = Number(process.env.TV_BENCH_RATE ?? 20);
  const seconds = Number(process.env.TV_BENCH_SECONDS ?? 30);
  const pid = process.env.TV_BENCH_GATEWAY_PID;
  const api = client(url, key);

  const teacher = await api.signUp();
  const session = await api.rpc(teacher, "create_session", { p_title: null });
  console.log(`class ${session.code}; signing in ${sockets} students`);
  const students = [];
  for (let i = 0; i < sockets; i += 50) {
    const batch = await Promise.all(
      Array.from({ length: Math.min(50, sockets - i) }, async () => {
        const s = await api.signUp();
        await api.rpc(s, "join_session", { p_code: session.code });
        return s;
      }),
    );
    students.push(...batch);
  }

  const rssBefore = rssKb(pid);
  const threads = Math.max(1, Math.min(4, availableParallelism() - 1));
  const workers = [];
  for (let t = 0; t < threads; t += 1) {
    const tokens = students.filter((_, i) => i % threads === t).map((s) => s.access_token);
    workers.push(new Worker(new URL(import.meta.url), { workerData: { url, key, topic: `realtime:session:${session.id}`, tokens } }));
  }
  await Promise.all(workers.map((w) => once(w, "joined")));
  await new Promise((r) => setTimeout(r, 1000));
  const rssJoined = rssKb(pid);
  console.log(`${sockets} sockets joined on ${threads} threads; asking ${rate} questions/s for ${seconds} s`);

  // Ask on a fixed schedule; each student asks at most once per 10 s (the per-student limit is 6 a minute).
  const asks = [];
  const total = rate * seconds;
  const start = now();
  const pending = [];
  for (let n = 0; n < total; n += 1) {
    const due = start + (n * 1000) / rate;
    const wait = due - now();
    if (wait > 0) await new Promise((r) => setTimeout(r, wait));
    const asker = students[n % students.length];
    const sent = now();
    pending.push(
      api.rpc(asker, "ask_question", { p_session_id: session.id, p_body: `Benchmark question ${n} ${Math.random()}` })
        .then((row) => asks.push({ id: row.id, sent, returned: now() }))
        .catch((e) => asks.push({ error: String(e.message ?? e) })),
    );
  }
  await Promise.all(pending);
  await new Promise((r) => setTimeout(r, 2000));
  const rssEnd = rssKb(pid);
  for (const w of workers) w.postMessage("report");
  const reports = await Promise.all(workers.map((w) => once(w, "report")));
  for (const w of workers) await w.terminate();

  const failed = asks.filter((a) => a.error);
  const ok = asks.filter((a) => !a.error);
  const byId = new Map(ok.map((a) => [a.id, a]));
  const fromReturn = [];
  const fromSend = [];
  let early = 0;
  let received = 0;
  for (const report of reports) {
    for (const [id, at] of report.receipts) {
      const a = byId.get(id);
      if (!a) continue;
      received += 1;
      fromReturn.push(Math.max(0, at - a.returned));
      fromSend.push(at - a.sent);
      if (at < a.returned) early += 1;
    }
  }
  const expected = ok.length * sockets;
  const dropped = reports.reduce((n, r) => n + r.closed, 0);
  console.log(JSON.stringify({
    sockets, rate, seconds,
    questions: { asked: total, accepted: ok.length, refused: failed.length, firstRefusal: failed[0]?.error ?? null },
    deliveries: { expected, received, lost: expected - received, socketsDropped: dropped },
    latencyFromReturnMs: { median: pct(fromReturn, 0.5), p99: pct(fromReturn, 0.99), max: pct(fromReturn, 1), arrivedBeforeReturn: early },
    latencyFromSendMs: { median: pct(fromSend, 0.5), p99: pct(fromSend, 0.99), max: pct(fromSend, 1) },
    gatewayMemory: pid ? { rssBeforeKb: rssBefore, rssJoinedKb: rssJoined, rssEndKb: rssEnd, perSocketKb: round((rssJoined - rssBefore) / sockets) } : "set TV_BENCH_GATEWAY_PID to measure",
  }, null, 2));
  process.exit(expected === received && failed.length === 0 ? 0 : 1);
}

async function socketWorker() {
  const { url, key, topic, tokens } = workerData;
  const receipts = [];
  let closed = 0;
  let joined = 0;
  const wsUrl = `${url.replace(/^http/, "ws")}/realtime/v1/websocket?apikey=${encodeURIComponent(key)}&vsn=2.0.0`;
  const open = [];
  for (const token of tokens) {
    const socket = new WebSocket(wsUrl);
    open.push(socket);
    socket.on("open", () => socket.send(JSON.stringify(["1", "1", topic, "phx_join", { config: { broadcast: { ack: false, self: false }, presence: { key: "", enabled: false }, postgres_changes: [], private: true }, access_token: token }])));
    socket.on("message", (data) => {
      const at = now();
      const [, ref, , event, payload] = JSON.parse(data.toString());
      if (event === "broadcast" && payload.event === "question_upserted") receipts.push([payload.payload.id, at]);
      else if (event === "phx_reply" && ref === "1") {
        if (payload.status !== "ok") throw new Error(`join refused: ${JSON.stringify(payload)}`);
        joined += 1;
        if (joined === tokens.length) parentPort.postMessage("joined");
      }
    });
    socket.on("close", () => (closed += 1));
    socket.on("error", (e) => console.error(`socket error: ${e.message}`));
  }
  let ref = 100;
  const heartbeat = setInterval(() => {
    for (const s of open) if (s.readyState === WebSocket.OPEN) s.send(JSON.stringify([null, String((ref += 1)), "phoenix", "heartbeat", {}]));
  }, 25_000);
  parentPort.on("message", () => {
    clearInterval(heartbeat);
    parentPort.postMessage({ receipts, closed });
  });
}

function client(url, key) {
  async function call(path, token, body) {
    const res = await fetch(url + path, {
      method: "POST",
      headers: { apikey: key, authorization: `Bearer ${token ?? key}`, "content-type": "application/json" },
      body: JSON.stringify(body),
    });
    const text = await res.text();
    if (!res.ok) throw new Error(text);
    return text ? JSON.parse(text) : null;
  }
  return {
    signUp: () => call("/auth/v1/signup", null, { data: {} }),
    rpc: (who, name, args) => call(`/rest/v1/rpc/${name}`, who.access_token, args),
  };
}

function once(worker, what) {
  return new Promise((resolve, reject) => {
    const onMessage = (m) => {
      if (m === what || (what === "report" && typeof m === "object")) {
        worker.off("message", onMessage);
        resolve(m);
      }
    };
    worker.on("message", onMessage);
    worker.once("error", reject);
  });
}

function need(name) {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set; run bench/gateway-broadcast.sh, which starts a backend and sets it`);
  return v;
}

function rssKb(pid) {
  if (!pid) return null;
  const line = readFileSync(`/proc/${pid}/status`, "utf8").split("\n").find((l) => l.startsWith("VmRSS:"));
  return Number(line.split(/\s+/)[1]);
}

function pct(values, p) {
  if (!values.length) return null;
  const sorted = [...values].sort((a, b) => a - b);
  return round(sorted[Math.min(sorted.length - 1, Math.floor(p * (sorted.length - 1)))]);
}

function round(v) {
  return Math.round(v * 100) / 100;
}
