// One simulated class against the real desktop program under a virtual display: 40 students
// (scripted devices on the stack's backend) ask, vote and react at a classroom's pace and in
// bursts, the teacher runs two quick polls from the control window, and a phone remote steps
// through the questions. It records when every accepted question first shows in the overlay, and
// samples the program's and the backend's memory and how long the overlay page takes to answer.
// Prints the figures as JSON; asserts nothing about speed. Run it with bench/classroom.sh (see there).

import { readFileSync } from "node:fs";
import { afterAll, expect, it } from "vitest";
import { closeBackendClients, gatewayPid, ScriptedStudent, sleep } from "../tests/e2e/support/backend";
import { exitAllPrograms, launchProgram, type RunningProgram } from "../tests/e2e/support/nativeApp";
import { clickButton, clickIn, qrLinkIn, typeInto } from "../tests/e2e/class/pageScripts";
import { linkOfQrLabel, startClassInProgram } from "../tests/e2e/class/classSupport";
import { withDescendants } from "../tests/support/processes";

const students = Number(process.env.TV_BENCH_STUDENTS ?? 40);
const seconds = Number(process.env.TV_BENCH_SECONDS ?? 600);
// On average one question per student every this many seconds, besides the bursts.
const askEvery = Number(process.env.TV_BENCH_ASK_EVERY ?? 150);

afterAll(async () => {
  await exitAllPrograms();
  await closeBackendClients();
});

// ---- memory ----

type PageKind = "anonymous" | "file" | "shmem";

interface PssSample {
  /** Proportional set size in MB of each process by its program's name (shared pages counted once overall). */
  byProgram: Record<string, number>;
  /**
   * The same in MB by kind of page: anonymous (heaps, the engine's and the GL driver's buffers),
   * file (code and data of the libraries) and shared memory. A library page's PSS is divided among
   * every process on the machine that maps it, so the file part falls and rises as other WebKit
   * programs start and stop; the anonymous and shared-memory parts are the program's own.
   */
  byKind: Record<PageKind, number>;
}

/** One reading of each process's memory, so that both views of a sample add up to the same total. */
function pssSample(pids: number[]): PssSample {
  const byProgram: Record<string, number> = {};
  const byKind: Record<PageKind, number> = { anonymous: 0, file: 0, shmem: 0 };
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      const name = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      const field = (label: string) => Number(new RegExp(`^${label}:\\s+(\\d+) kB`, "m").exec(rollup)?.[1] ?? 0) / 1024;
      byProgram[name] = (byProgram[name] ?? 0) + field("Pss");
      byKind.anonymous += field("Pss_Anon");
      byKind.file += field("Pss_File");
      byKind.shmem += field("Pss_Shmem");
    } catch {
      // gone while we looked
    }
  }
  return { byProgram, byKind };
}

const total = (parts: Record<string, number>) => Object.values(parts).reduce((a, b) => a + b, 0);
const rounded = (parts: Record<string, number>) => Object.fromEntries(Object.entries(parts).map(([k, v]) => [k, round(v)]));

function pssMb(pids: number[]): number {
  return total(pssSample(pids).byProgram);
}

function postgresPid(): number | null {
  const dir = process.env.TV_BACKEND_DIR;
  try {
    return Number(readFileSync(`${dir}/pg/data/postmaster.pid`, "utf8").split("\n")[0]);
  } catch {
    return null;
  }
}

// ---- figures ----

function percentile(sorted: number[], p: number): number {
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

const round = (n: number) => Math.round(n * 10) / 10;

// ---- the class ----

/** Records, in the overlay, the wall time at which each question text first appears. */
const installSeenRecorder = `(() => {
  window.__tvSeen = new Map();
  const note = () => {
    const now = Date.now();
    for (const el of document.querySelectorAll(".tv-msg-text")) {
      const text = el.textContent;
      if (!window.__tvSeen.has(text)) window.__tvSeen.set(text, now);
    }
  };
  new MutationObserver(note).observe(document.body, { childList: true, subtree: true, characterData: true });
  note();
  return true;
})()`;

const readSeen = "Object.fromEntries(window.__tvSeen)";

function randomBetween(low: number, high: number): number {
  return low + Math.random() * (high - low);
}

async function runPoll(program: RunningProgram, devices: ScriptedStudent[], question: string, openFor: number) {
  await program.evaluate("control", typeInto(".tv-pc input[type=text]", question));
  await program.evaluate("control", clickButton("A  B  C  D"));
  await program.evaluate("control", clickIn(".tv-pc-launch"));
  await program.waitFor("control", "document.querySelector('.tv-pc-close')", 15_000);
  const pollId = (await devices[0].currentPoll())?.id;
  let answered = 0;
  if (pollId) {
    await Promise.all(
      devices.map(async (device) => {
        await sleep(randomBetween(500, 20_000));
        await device.answerPoll(pollId, Math.floor(Math.random() * 4)).then(
          () => (answered += 1),
          () => undefined,
        );
      }),
    );
  }
  await sleep(Math.max(0, openFor - 20_000));
  await program.evaluate("control", clickIn(".tv-pc-close"));
  // The form comes back once the backend has closed the poll; the next poll types into it.
  await program.waitFor("control", "document.querySelector('.tv-pc input[type=text]') !== null", 15_000);
  return answered;
}

it(`a class of ${students} students for ${seconds} s reaches the overlay`, async () => {
  const program = await launchProgram();
  const session = await startClassInProgram(program);
  await program.waitFor("overlay", "document.querySelector('.tv-presenter')", 20_000);
  await program.evaluate("overlay", installSeenRecorder);

  // Memory once the class runs and before any load, to tell the engine's floor from growth.
  const atStart = pssSample(withDescendants([program.pid]));
  const programAtStart = atStart.byProgram;

  const devices: ScriptedStudent[] = [];
  for (let i = 0; i < students; i += 1) devices.push(await ScriptedStudent.join(session.code));

  // The phone remote, through the link of the control window's remote card.
  await program.evaluate("control", clickIn(".tv-ip-remote button"));
  const remoteUrl = linkOfQrLabel(await program.waitFor<string>("control", qrLinkIn(".tv-ip-remote-qr"), 20_000));
  const remoteToken = remoteUrl.slice(remoteUrl.lastIndexOf("/") + 1).toLowerCase();
  const remotePhone = await ScriptedStudent.join(session.code);

  const asked = new Map<string, number>(); // text → wall time just before the call that was accepted
  const refused = new Map<string, number>();
  const questionIds: string[] = [];
  let sequence = 0;
  const ask = async (device: ScriptedStudent) => {
    sequence += 1;
    const body = `Question ${sequence} from student ${devices.indexOf(device) + 1}: what about part ${sequence % 17}?`;
    const started = Date.now();
    try {
      const row = await device.ask(body);
      asked.set(body, started);
      questionIds.push(row.id);
    } catch (error) {
      const code = /"message":"([A-Z_]+)"/.exec(String(error))?.[1] ?? "other";
      refused.set(code, (refused.get(code) ?? 0) + 1);
    }
  };
  const counters = { votes: 0, reactions: 0, remote: 0, pollAnswers: 0 };
  const ignore = () => undefined;

  const start = Date.now();
  const end = start + seconds * 1000;
  const work: Promise<unknown>[] = [];

  // Each student: a question now and then, votes and reactions on what is there.
  for (const device of devices) {
    work.push(
      (async () => {
        let nextAsk = Date.now() + randomBetween(0, askEvery * 1000);
        let nextVote = Date.now() + randomBetween(5_000, 40_000);
        let nextReaction = Date.now() + randomBetween(10_000, 60_000);
        while (Date.now() < end) {
          const now = Date.now();
          if (now >= nextAsk) {
            await ask(device);
            nextAsk = now + randomBetween(0.5, 1.5) * askEvery * 1000;
          }
          if (now >= nextVote && questionIds.length) {
            const id = questionIds[Math.floor(Math.random() * questionIds.length)];
            await device.vote(id).then(() => (counters.votes += 1), ignore);
            nextVote = now + randomBetween(15_000, 45_000);
          }
          if (now >= nextReaction && questionIds.length) {
            const id = questionIds[Math.floor(Math.random() * questionIds.length)];
            const kind = ["like", "love", "laugh", "wow", "think"][Math.floor(Math.random() * 5)];
            await device.react(id, kind).then(() => (counters.reactions += 1), ignore);
            nextReaction = now + randomBetween(20_000, 70_000);
          }
          await sleep(250);
        }
      })(),
    );
  }

  // Bursts: half the class asks within two seconds, three times.
  for (const at of [0.25, 0.5, 0.75]) {
    work.push(
      (async () => {
        await sleep(at * seconds * 1000);
        await Promise.all(devices.slice(0, Math.ceil(students / 2)).map(async (device) => (await sleep(randomBetween(0, 2_000)), ask(device))));
      })(),
    );
  }

  // The phone remote: down, down, answer every 20 s or so.
  work.push(
    (async () => {
      while (Date.now() < end - 5_000) {
        await sleep(randomBetween(15_000, 25_000));
        for (const command of ["open", "down", "down", "answer"]) {
          await remotePhone.sendRemoteCommand(remoteToken, command).then(() => (counters.remote += 1), ignore);
          await sleep(400);
        }
      }
    })(),
  );

  // Two quick polls from the control window, open about a minute each.
  work.push(
    (async () => {
      await sleep(0.3 * seconds * 1000);
      counters.pollAnswers += await runPoll(program, devices, "Which part was hardest?", 60_000);
      await sleep(Math.max(0, start + 0.7 * seconds * 1000 - Date.now()));
      counters.pollAnswers += await runPoll(program, devices, "Which topic next?", 60_000);
    })(),
  );

  // The overlay page answering a trivial question, twice a second: a page whose main thread
  // starves behind rendering answers late.
  const answerMs: number[] = [];
  work.push(
    (async () => {
      while (Date.now() < end) {
        const asked = performance.now();
        await program.evaluate("overlay", "1", 120_000);
        answerMs.push(performance.now() - asked);
        await sleep(500);
      }
    })(),
  );

  // Memory, every 5 s.
  let programPeak = 0;
  let programAtPeak: Record<string, number> = {};
  let programKindsAtPeak = atStart.byKind;
  let backendPeak = 0;
  work.push(
    (async () => {
      while (Date.now() < end) {
        const sample = pssSample(withDescendants([program.pid]));
        if (total(sample.byProgram) > programPeak) {
          programPeak = total(sample.byProgram);
          programAtPeak = sample.byProgram;
          programKindsAtPeak = sample.byKind;
        }
        const backend = [gatewayPid(), postgresPid()].filter((pid): pid is number => pid !== null);
        backendPeak = Math.max(backendPeak, pssMb(withDescendants(backend)));
        await sleep(5_000);
      }
    })(),
  );

  await Promise.all(work);
  // Anything still on its way gets a generous grace before it counts as lost.
  const graceEnd = Date.now() + 15_000;
  let seen: Record<string, number> = {};
  for (;;) {
    seen = await program.evaluate<Record<string, number>>("overlay", readSeen);
    if ([...asked.keys()].every((text) => text in seen) || Date.now() > graceEnd) break;
    await sleep(500);
  }
  const latencies = [...asked].filter(([text]) => text in seen).map(([text, at]) => seen[text] - at).sort((a, b) => a - b);
  const lost = [...asked.keys()].filter((text) => !(text in seen));

  const figures = {
    students,
    seconds,
    questionsAccepted: asked.size,
    questionsRefused: Object.fromEntries(refused),
    lost: lost.length,
    askToOverlayMs: {
      median: round(percentile(latencies, 50)),
      p95: round(percentile(latencies, 95)),
      p99: round(percentile(latencies, 99)),
      max: round(latencies[latencies.length - 1] ?? NaN),
    },
    votes: counters.votes,
    reactions: counters.reactions,
    pollAnswers: counters.pollAnswers,
    remoteCommands: counters.remote,
    programPssAtStartMb: round(total(programAtStart)),
    programPssAtStartByProcessMb: rounded(programAtStart),
    programPeakPssMb: round(programPeak),
    programPeakByProcessMb: rounded(programAtPeak),
    programPssGrowthMb: round(programPeak - total(programAtStart)),
    programPssGrowthByKindMb: {
      anonymous: round(programKindsAtPeak.anonymous - atStart.byKind.anonymous),
      file: round(programKindsAtPeak.file - atStart.byKind.file),
      shmem: round(programKindsAtPeak.shmem - atStart.byKind.shmem),
    },
    backendPeakPssMb: round(backendPeak),
    overlayAnswerMs: (() => {
      const sorted = [...answerMs].sort((a, b) => a - b);
      return { asked: sorted.length, median: round(percentile(sorted, 50)), p99: round(percentile(sorted, 99)), max: round(sorted[sorted.length - 1] ?? NaN) };
    })(),
    goals: { lost: 0, p99Ms: 150, programPssMb: 350, programPssGrowthMb: 100, backendPssMb: 200, overlayAnswerMaxMs: 100 },
  };
  console.log(`classroom benchmark: ${JSON.stringify(figures, null, 2)}`);
  if (lost.length) console.log(`lost questions: ${JSON.stringify(lost.slice(0, 10))}`);
  // The run itself must have worked; the figures are for people to read.
  expect(asked.size).toBeGreaterThan(0);
  await program.exit();
});
