// Time from a student's ask_question call to the question appearing in the controller's snapshot,
// over 200 questions asked one after the other, against the local backend on this machine.
//
//   bash scripts/local-backend.sh start            # with the test env below, or any running backend
//   TV_TEST_BACKEND_URL=http://127.0.0.1:55421 \
//   TV_TEST_PUBLISHABLE_KEY="$(node -p 'require("./.data/test-backend/keys.json").publishable_key')" \
//   npx vitest run -c bench/model.config.ts bench/model-latency.bench.tsx
//
// (test backend env: TV_BACKEND_DIR=.data/test-backend TV_GATEWAY_PORT=55421 TV_STUDENT_PORT=55423
// TV_PG_PORT=55429.) Students may ask 6 questions a minute each, so the questions are spread over
// 40 scripted students.

import { act, renderHook, waitFor } from "@testing-library/react";
import type { SupabaseClient } from "@supabase/supabase-js";
import { it } from "vitest";
import { browserShell } from "../web/lab/testing/fakeShell";
import type { Snapshot } from "../web/lab/labTypes";
import { useLabModel } from "../web/lab/useLabModel";
import { backendAddress, closeClient, expectData, joinedStudent, makeClient, skipReason } from "../tests/model/backendHarness";

const questionCount = 200;
const studentCount = 40;
const perQuestionLimitMs = 10_000;

const address = backendAddress();

function stats(samples: number[]) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(1)} ms, p90 ${at(0.9).toFixed(1)} ms, p99 ${at(0.99).toFixed(1)} ms, min ${sorted[0].toFixed(1)} ms, max ${sorted.at(-1)!.toFixed(1)} ms`;
}

it.skipIf(!address)("ask_question to snapshot, 200 questions", async () => {
  const at = address!;
  const teacher = makeClient(at);
  // Renders outside act, as in the real page: React schedules them itself.
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;

  const appeared = new Map<string, number>();
  const waiting = new Map<string, () => void>();
  const seen = (snapshot: Snapshot) => {
    const now = performance.now();
    for (const question of snapshot.questions) {
      if (appeared.has(question.body)) continue;
      appeared.set(question.body, now);
      waiting.get(question.body)?.();
    }
  };
  const rendered = renderHook(() => {
    const lab = useLabModel(teacher.client, "http://127.0.0.1:55423", browserShell);
    seen(lab.snapshot);
    return lab;
  });
  await waitFor(() => {
    if (!teacher.storage.getItem(teacher.storageKey)) throw new Error("not signed in yet");
  }, { timeout: 15_000 });
  await new Promise((resolve) => setTimeout(resolve, 500));
  const failure = await rendered.result.current.startClass();
  if (failure) throw new Error(failure);
  await waitFor(() => {
    if (rendered.result.current.snapshot.realtimeStatus !== "live") throw new Error("feed not live yet");
  }, { timeout: 15_000 });
  const session = rendered.result.current.snapshot.session!;

  const students: SupabaseClient[] = [];
  for (let i = 0; i < studentCount; i += 1) students.push(await joinedStudent(at, session.code));

  const latencies: number[] = [];
  for (let i = 0; i < questionCount; i += 1) {
    const body = `Benchmark question ${i}: what happens at step ${i * 7 + 3}?`;
    const shown = new Promise<void>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`question ${i} did not appear within ${perQuestionLimitMs} ms`)), perQuestionLimitMs);
      waiting.set(body, () => {
        clearTimeout(timer);
        resolve();
      });
    });
    const started = performance.now();
    await expectData(students[i % studentCount].rpc("ask_question", { p_session_id: session.id, p_body: body }), `ask_question ${i}`);
    await shown;
    waiting.delete(body);
    latencies.push(appeared.get(body)! - started);
  }

  console.log(
    [
      `ask_question -> question in the controller's snapshot, ${questionCount} questions one after another (local backend ${at.url}):`,
      `  ${stats(latencies)}`,
    ].join("\n"),
  );

  await act(async () => {
    await rendered.result.current.endSession();
  });
  rendered.unmount();
  for (const student of students) await closeClient(student);
  await closeClient(teacher.client);
});

if (!address) console.warn(skipReason.replace("live model integration tests", "the ask-to-snapshot benchmark"));
