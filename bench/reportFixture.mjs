// Classes of a chosen size for the report benchmark: bodies of mixed length (a few words up to a
// long paragraph, some with line feeds or letters outside Latin-1), a tenth hidden. Deterministic,
// so Chromium and Node draw the same documents.

const words = "why how does the light bend when it enters water can we have an example of this on the exam please explain again slower".split(" ");

function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

export function reportBenchClass(count, seed = 7) {
  const next = random(seed + count);
  const start = Date.UTC(2025, 2, 3, 14, 5);
  const session = {
    id: "bench-session",
    code: "BEN123",
    title: null,
    status: "closed",
    created_at: new Date(start).toISOString(),
    closed_at: new Date(start + 50 * 60_000).toISOString(),
    expires_at: new Date(start + 30 * 86_400_000).toISOString(),
  };
  const questions = [];
  for (let i = 0; i < count; i++) {
    const roll = next();
    const length = roll < 0.6 ? 6 + Math.floor(next() * 15) : roll < 0.95 ? 20 + Math.floor(next() * 60) : 150 + Math.floor(next() * 150);
    const body = [];
    for (let w = 0; w < length; w++) {
      body.push(words[Math.floor(next() * words.length)]);
      if (next() < 0.01) body.push("\n");
    }
    if (next() < 0.05) body.push("ça marche? “vraiment” – 😀");
    questions.push({
      id: `q-${i}`,
      session_id: session.id,
      body: body.join(" ") + "?",
      status: i % 10 === 9 ? "hidden" : next() < 0.4 ? "answered" : "active",
      votes_count: Math.floor(next() ** 3 * 40),
      created_at: new Date(start + Math.floor((i / count) * 50 * 60_000)).toISOString(),
      answered_at: null,
    });
  }
  return { session, questions };
}

/** Builds each size a few times and reports the median time and the PDF's size. */
export function runReportBench(buildReportPdf, sizes, runs = 7) {
  const results = [];
  for (const size of sizes) {
    const { session, questions } = reportBenchClass(size);
    buildReportPdf(session, questions, { timeZone: "UTC" }); // warm-up
    const times = [];
    let bytes = 0;
    for (let r = 0; r < runs; r++) {
      const t0 = performance.now();
      bytes = buildReportPdf(session, questions, { timeZone: "UTC" }).length;
      times.push(performance.now() - t0);
    }
    times.sort((a, b) => a - b);
    results.push({ questions: size, medianMs: Math.round(times[runs >> 1] * 10) / 10, maxMs: Math.round(times[runs - 1] * 10) / 10, bytes });
  }
  return results;
}
