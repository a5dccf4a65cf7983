// A whole class arriving at once: N students (300 by default) sign in, join by the code within
// 10 s and each ask one question, while the teacher's client counts the questions that reach the
// class channel. Run through bench/student.sh.
import { createClient } from "@supabase/supabase-js";
import WebSocket from "ws";

const api = process.env.TV_BENCH_BACKEND_URL;
const key = process.env.TV_BENCH_PUBLISHABLE_KEY;
if (!api || !key) throw new Error("run bench/student.sh (TV_BENCH_BACKEND_URL, TV_BENCH_PUBLISHABLE_KEY)");
const students = Number(process.env.TV_BENCH_STUDENTS ?? 300);
const spreadMs = 10_000;

const client = () => createClient(api, key, { auth: { persistSession: false, autoRefreshToken: false }, realtime: { transport: WebSocket } });
const teacher = client();
await teacher.auth.signInAnonymously();
const { data: session, error } = await teacher.rpc("create_session", { p_title: null });
if (error) throw new Error(`create_session: ${error.message}`);

const delivered = new Map();
await teacher.realtime.setAuth();
const channel = teacher.channel(`session:${session.id}`, { config: { private: true } });
channel.on("broadcast", { event: "question_upserted" }, ({ payload }) => {
  if (!delivered.has(payload.id)) delivered.set(payload.id, performance.now());
});
await new Promise((resolve, reject) => {
  const timer = setTimeout(() => reject(new Error("the teacher's channel did not join within 10 s")), 10_000);
  channel.subscribe((status) => {
    if (status === "SUBSCRIBED") {
      clearTimeout(timer);
      resolve();
    }
  });
});

const errors = new Map();
const asked = new Map();
const started = performance.now();
const joinMs = [];
async function student(i) {
  await new Promise((resolve) => setTimeout(resolve, (i * spreadMs) / students));
  const c = client();
  const t0 = performance.now();
  const signIn = await c.auth.signInAnonymously();
  if (signIn.error) throw new Error(`sign-in: ${signIn.error.message}`);
  const joined = await c.rpc("join_session", { p_code: session.code.toLowerCase() });
  if (joined.error) throw new Error(`join: ${joined.error.message}`);
  joinMs.push(performance.now() - t0);
  const askedAt = performance.now();
  const q = await c.rpc("ask_question", { p_session_id: session.id, p_body: `Question number ${i} from the back row?` });
  if (q.error) throw new Error(`ask: ${q.error.message}`);
  asked.set(q.data.id, askedAt);
}
await Promise.all(
  Array.from({ length: students }, (_, i) =>
    student(i).catch((err) => errors.set(err.message, (errors.get(err.message) ?? 0) + 1)),
  ),
);
const askedAll = performance.now();
// Broadcasts still on their way get up to 10 s more.
for (let waited = 0; waited < 10_000 && delivered.size < asked.size; waited += 50) await new Promise((r) => setTimeout(r, 50));

const latencies = [...asked].filter(([id]) => delivered.has(id)).map(([id, at]) => delivered.get(id) - at).sort((a, b) => a - b);
const pct = (list, p) => (list.length ? Math.round(list[Math.min(list.length - 1, Math.floor(list.length * p))]) : null);
await teacher.rpc("end_session", { p_session_id: session.id });
await teacher.removeAllChannels();
teacher.realtime.disconnect();
console.log(
  JSON.stringify(
    {
      bench: "student-class",
      students,
      goal: `all ${students} questions delivered, no error`,
      asked: asked.size,
      delivered: [...asked.keys()].filter((id) => delivered.has(id)).length,
      errors: Object.fromEntries(errors),
      allAskedWithinMs: Math.round(askedAll - started),
      joinMs: { median: pct(joinMs.sort((a, b) => a - b), 0.5), p99: pct(joinMs, 0.99) },
      // From sending the question to hearing it on the teacher's channel.
      askToTeacherMs: { median: pct(latencies, 0.5), p99: pct(latencies, 0.99) },
    },
    null,
    2,
  ),
);
process.exit(0);
