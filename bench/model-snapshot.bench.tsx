// Cost of one render of the live class model with 500 questions: building the snapshot (what every
// render of the control window does) and serialising it as JSON (what every "lab:state" to the
// overlay carries). Runs on a stand-in backend, so it needs no server.
//
//   npx vitest run -c bench/model.config.ts bench/model-snapshot.bench.tsx

import { act, renderHook } from "@testing-library/react";
import { it } from "vitest";
import type { QuestionRow } from "../web/lib/types";
import { FakeBackend, ok, settle } from "../web/lab/testing/fakeBackend";
import { browserShell } from "../web/lab/testing/fakeShell";
import { useLabModel } from "../web/lab/useLabModel";

const questionCount = 500;
const rounds = 2000;

function uuid(n: number): string {
  const hex = n.toString(16).padStart(12, "0");
  return `7f3c2a10-4b5d-4e6f-8a9b-${hex}`;
}

function questions(): QuestionRow[] {
  const base = Date.parse("2026-12-17T08:00:00Z");
  return Array.from({ length: questionCount }, (_, i) => ({
    id: uuid(i),
    session_id: uuid(999_999),
    body: `Question ${i}: could you go over the second example again, the part where the sum changes sign?`,
    status: i % 7 === 0 ? "answered" : i % 50 === 0 ? "hidden" : "active",
    votes_count: i % 13,
    created_at: new Date(base + i * 1000).toISOString(),
    answered_at: i % 7 === 0 ? new Date(base + i * 1000 + 60_000).toISOString() : null,
  }));
}

function stats(samples: number[]) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(3)} ms, p99 ${at(0.99).toFixed(3)} ms, max ${sorted.at(-1)!.toFixed(3)} ms`;
}

it("snapshot with 500 questions: build and serialise", async () => {
  const backend = new FakeBackend();
  const rows = questions();
  backend.rpcAnswers.create_session = () => ok({ id: uuid(999_999), code: "ABC123", title: null, status: "active", created_at: rows[0].created_at, closed_at: null, expires_at: "2026-12-17T20:00:00Z" });
  backend.rpcAnswers.get_session_poll = () => ok({ poll: { id: uuid(5), status: "open", question: "Ready?", options: ["Yes", "No", "Maybe"], counts: [12, 3, 5], total: 20 } });
  backend.rpcAnswers.get_question_reactions = () =>
    ok({ reactions: Object.fromEntries(rows.filter((_, i) => i % 3 === 0).map((q) => [q.id, { like: 3, love: 1, think: 2 }])) });
  backend.onQuery = (query) => ok(query.table === "questions" ? rows : null);

  const rendered = renderHook(() => useLabModel(backend.client, "http://127.0.0.1:54323", browserShell));
  await act(settle);
  await act(async () => {
    await rendered.result.current.startClass();
    await settle();
  });
  if (rendered.result.current.snapshot.questions.length !== questionCount) throw new Error("the questions did not load");

  const build: number[] = [];
  const serialise: number[] = [];
  let bytes = 0;
  for (let i = 0; i < rounds; i += 1) {
    const t0 = performance.now();
    rendered.rerender();
    const snapshot = rendered.result.current.snapshot;
    const t1 = performance.now();
    const json = JSON.stringify(snapshot);
    const t2 = performance.now();
    build.push(t1 - t0);
    serialise.push(t2 - t1);
    bytes = json.length;
  }
  console.log(
    [
      `snapshot with ${questionCount} questions, ${rounds} renders (jsdom, Node ${process.version}):`,
      `  render of the controller (builds the snapshot): ${stats(build)}`,
      `  JSON serialisation for "lab:state":            ${stats(serialise)}`,
      `  payload: ${(bytes / 1024).toFixed(1)} KiB`,
    ].join("\n"),
  );
  rendered.unmount();
});
