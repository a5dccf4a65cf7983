// The presenter overlay in the real program under a virtual display: what the open panel costs in
// CPU (nothing moving, the phone-remote tip's bob, auto-scroll with 150 questions) and whether the
// overlay page keeps answering meanwhile, how fast a student's question reaches the overlay page
// with 300 already listed, and the overlay page's longest main-thread task when a snapshot of 500
// questions arrives. Prints the figures as JSON beside their goals; asserts nothing about speed.
// Run it with bench/overlay.sh (see there).

import { readFileSync } from "node:fs";
import { afterAll, expect, it } from "vitest";
import { closeBackendClients, ScriptedStudent, sleep } from "../tests/e2e/support/backend";
import { moveMouse } from "../tests/e2e/support/display";
import { exitAllPrograms, launchProgram, type RunningProgram } from "../tests/e2e/support/nativeApp";
import { startClass } from "../tests/e2e/overlay/overlayDriver";
import { until } from "../tests/e2e/support/retry";
import { withDescendants } from "../tests/support/processes";

// Smaller values make a quick trial run; the figures to report use the defaults.
const listedForCpu = Number(process.env.TV_BENCH_CPU_LISTED ?? 150);
const listedBefore = Math.max(listedForCpu, Number(process.env.TV_BENCH_LISTED ?? 300));
const measured = Number(process.env.TV_BENCH_MEASURED ?? 200);
const idleSeconds = Number(process.env.TV_BENCH_IDLE_SECONDS ?? 60);
const settleSeconds = Number(process.env.TV_BENCH_SETTLE_SECONDS ?? 15);
// The backend lets one student ask six questions a minute.
const perStudent = 6;

afterAll(async () => {
  await exitAllPrograms();
  await closeBackendClients();
});

const now = () => performance.timeOrigin + performance.now();

function percentile(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}
const round = (n: number) => Math.round(n * 10) / 10;

/** CPU time used so far, in clock ticks (user + system), of the processes. */
function cpuTicks(pids: number[]): number {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // gone while we looked
    }
  }
  return ticks;
}

/**
 * Asks the overlay page a trivial question four times a second until stopped and keeps the longest
 * wait for its answer: a page whose main thread starves behind rendering answers late.
 */
function watchAnswers(program: RunningProgram): { stop(): Promise<number> } {
  let running = true;
  let longest = 0;
  const done = (async () => {
    while (running) {
      const asked = performance.now();
      await program.evaluate("overlay", "1", 120_000);
      longest = Math.max(longest, performance.now() - asked);
      await sleep(250);
    }
  })();
  return {
    async stop() {
      running = false;
      await done;
      return longest;
    },
  };
}

/** Records in the overlay page when each question's bubble is first in the page. */
const installArrivalRecorder = `(() => {
  window.__tvArrived = new Map();
  const note = () => {
    const at = performance.timeOrigin + performance.now();
    for (const el of document.querySelectorAll(".tv-chat.is-live > .tv-msg .tv-msg-text")) {
      if (!window.__tvArrived.has(el.textContent)) window.__tvArrived.set(el.textContent, at);
    }
  };
  new MutationObserver(note).observe(document.body, { childList: true, subtree: true });
  note();
  return true;
})()`;

/**
 * Measures the page's longest task: a message-channel ping runs between any two tasks, so the
 * longest gap between two pings is the longest stretch the main thread was busy.
 */
const startTaskMonitor = `(() => {
  const channel = new MessageChannel();
  const state = { last: performance.now(), longest: 0, running: true };
  channel.port1.onmessage = () => {
    const t = performance.now();
    state.longest = Math.max(state.longest, t - state.last);
    state.last = t;
    if (state.running) channel.port2.postMessage(0);
  };
  channel.port2.postMessage(0);
  window.__tvTasks = state;
  return true;
})()`;
const stopTaskMonitor = "(() => { window.__tvTasks.running = false; return window.__tvTasks.longest; })()";

/** Keeps the payload of every snapshot the overlay receives, to send one again later. */
const captureSnapshots = `(() => {
  const shell = window.__TV_SHELL__;
  window.__tvLastState = null;
  // Snapshots reach the page through the bridge's callback runner; listening once more gives a copy.
  return shell.invoke("plugin:event|listen", {
    event: "lab:state",
    target: { kind: "Any" },
    handler: shell.transformCallback((e) => { window.__tvLastState = e.payload; }),
  }).then(() => true);
})()`;

async function askMany(students: ScriptedStudent[], bodies: string[]): Promise<void> {
  await Promise.all(
    students.map(async (student, i) => {
      for (const body of bodies.slice(i * perStudent, (i + 1) * perStudent)) await student.ask(body);
    }),
  );
}

async function joinStudents(code: string, n: number): Promise<ScriptedStudent[]> {
  const out: ScriptedStudent[] = [];
  for (let i = 0; i < n; i += 10) {
    out.push(...(await Promise.all(Array.from({ length: Math.min(10, n - i) }, () => ScriptedStudent.join(code)))));
  }
  return out;
}

async function waitForListed(program: RunningProgram, n: number): Promise<void> {
  await program.waitFor("overlay", `document.querySelectorAll(".tv-chat.is-live > .tv-msg").length >= ${n}`, 120_000);
}

it("measures the overlay", async () => {
  const program = await launchProgram();
  const session = await startClass(program);
  await program.evaluate("overlay", "document.querySelector('.tv-widget').click()");
  await program.waitFor("overlay", "document.querySelector('.tv-panel:not(.is-closed)') !== null");
  await program.evaluate("overlay", captureSnapshots);

  // (b) first, with 150 questions listed: nobody asks, the panel is open, the pointer rests over
  // the slides.
  const fillers = await joinStudents(session.code, Math.ceil(listedBefore / perStudent));
  const fillerBodies = Array.from({ length: listedBefore }, (_, i) => `Listed question ${i + 1}: what about part ${i % 17} of the lesson?`);
  await askMany(fillers.slice(0, Math.ceil(listedForCpu / perStudent)), fillerBodies.slice(0, listedForCpu));
  await waitForListed(program, listedForCpu);
  await moveMouse(600, 500);
  const pids = withDescendants([program.pid]);
  const hz = 100; // USER_HZ on Linux
  /** The program's CPU over `seconds` in % of one core, and the overlay page's longest answer meanwhile. */
  const cpuOver = async (seconds: number) => {
    const answers = watchAnswers(program);
    const before = cpuTicks(pids);
    const started = now();
    await sleep(seconds * 1000);
    const cpu = ((cpuTicks(pids) - before) / hz / ((now() - started) / 1000)) * 100;
    return { cpu: round(cpu), longestAnswerMs: round(await answers.stop()) };
  };
  const setAutoScroll = (on: boolean) =>
    program.evaluate(
      "overlay",
      `(() => { const b = document.querySelector(".tv-autoscroll-btn"); if (b && b.classList.contains("is-on") !== ${on}) b.click(); return !!b; })()`,
    );
  const listTop = () => program.evaluate<number>("overlay", "document.querySelector('.tv-chat.is-live').scrollTop", 120_000);
  await setAutoScroll(false);
  // Just after 150 questions came in, the page is still painting and laying out for several seconds
  // (one to two cores): a figure taken then says nothing about the state being measured.
  await sleep(settleSeconds * 1000);
  // The phone remote's one-time tip moves by itself until the teacher hides it.
  const hintShown = await program.evaluate<boolean>("overlay", "document.querySelector('.tv-remote-hint') !== null");
  const withTip = hintShown ? await cpuOver(Math.min(idleSeconds, 10)) : null;
  // The tip lives in the panel head, so a closed panel hides it; it must then cost nothing.
  let withTipPanelClosed: Awaited<ReturnType<typeof cpuOver>> | null = null;
  if (hintShown) {
    await program.evaluate("overlay", "document.querySelector('.tv-panel .tv-close').click()");
    await program.waitFor("overlay", "document.querySelector('.tv-panel.is-closed') !== null");
    await sleep(2_000);
    withTipPanelClosed = await cpuOver(Math.min(idleSeconds, 10));
    await program.evaluate("overlay", "document.querySelector('.tv-widget').click()");
    await program.waitFor("overlay", "document.querySelector('.tv-panel:not(.is-closed)') !== null");
  }
  await program.evaluate("overlay", "document.querySelector('.tv-remote-hint-close')?.click()");
  await sleep(3_000);
  const still = await cpuOver(idleSeconds);
  await setAutoScroll(true);
  await sleep(3_000);
  const topBefore = await listTop();
  const scrollStarted = now();
  const scrolling = await cpuOver(Math.min(idleSeconds, 20));
  const scrolledPxPerSecond = ((await listTop()) - topBefore) / ((now() - scrollStarted) / 1000);
  await setAutoScroll(false);

  // Then up to 300 questions listed.
  await askMany(fillers.slice(Math.ceil(listedForCpu / perStudent)), fillerBodies.slice(listedForCpu));
  await waitForListed(program, listedBefore);
  await sleep(10_000); // the class-wide rate limit counts the last 10 s

  // (a) one question at a time, from asking to its bubble in the page.
  await program.evaluate("overlay", installArrivalRecorder);
  const askers = await joinStudents(session.code, Math.ceil(measured / perStudent));
  const latencies: number[] = [];
  for (let i = 0; i < measured; i++) {
    const body = `Measured question ${i + 1}: is this step clear?`;
    await askers[Math.floor(i / perStudent)].ask(body);
    const returned = now();
    const arrived = await until(async () => {
      const at = await program.evaluate<number | null>("overlay", `window.__tvArrived.get(${JSON.stringify(body)}) ?? null`, 120_000);
      if (at === null) throw new Error("not yet");
      return at;
    }, 10_000);
    latencies.push(arrived - returned);
  }
  latencies.sort((a, b) => a - b);
  await waitForListed(program, listedBefore + measured);

  // (c) a snapshot of 500 questions arriving: once into the layer that lists them (a student
  // votes), once into a layer mounted afresh (the class's own snapshot sent again after one without
  // a class, through the shell's event path).
  await program.evaluate("overlay", startTaskMonitor);
  await sleep(300);
  const idleLongest = await program.evaluate<number>("overlay", stopTaskMonitor);

  const listed = await program.evaluate<number>("overlay", `document.querySelectorAll(".tv-chat.is-live > .tv-msg").length`);
  await program.evaluate("overlay", startTaskMonitor);
  const voter = await ScriptedStudent.join(session.code);
  const rows = await program.evaluate<number>("overlay", "window.__tvLastState.questions.length");
  const firstId = await program.evaluate<string>("overlay", "window.__tvLastState.questions[0].id");
  await voter.vote(firstId);
  await sleep(1_000);
  const warmLongest = await program.evaluate<number>("overlay", stopTaskMonitor);

  await program.evaluate(
    "overlay",
    `window.__TV_SHELL__.invoke("plugin:event|emit_to", { target: { kind: "AnyLabel", label: "overlay" }, event: "lab:state", payload: { ...(window.__tvFull = window.__tvLastState), session: null } })`,
  );
  await program.waitFor("overlay", "document.querySelector('.tv-presenter') === null");
  await sleep(500);
  await program.evaluate("overlay", startTaskMonitor);
  await program.evaluate(
    "overlay",
    `window.__TV_SHELL__.invoke("plugin:event|emit_to", { target: { kind: "AnyLabel", label: "overlay" }, event: "lab:state", payload: window.__tvFull })`,
  );
  try {
    await program.waitFor("overlay", `document.querySelectorAll(".tv-chat.is-live > .tv-msg").length >= ${listed}`);
  } catch (err) {
    const seen = await program.evaluate("overlay", `JSON.stringify({ n: document.querySelectorAll(".tv-msg").length, root: document.getElementById("root").innerHTML.slice(0, 300), rows: window.__tvLastState && window.__tvLastState.questions.length, session: !!(window.__tvLastState && window.__tvLastState.session) })`);
    throw new Error(`${(err as Error).message}: ${seen}`);
  }
  await sleep(1_000);
  const coldLongest = await program.evaluate<number>("overlay", stopTaskMonitor);

  const figures = {
    askToBubbleMs: {
      questions: latencies.length,
      listedBefore,
      median: round(percentile(latencies, 50)),
      p99: round(percentile(latencies, 99)),
      max: round(latencies[latencies.length - 1]),
    },
    panelOpenCpuPercentOfOneCore: {
      listedQuestions: listedForCpu,
      processes: pids.length,
      nothingMoving: still.cpu,
      nothingMovingSeconds: idleSeconds,
      withPhoneRemoteTipShown: withTip?.cpu ?? null,
      withTipPendingPanelClosed: withTipPanelClosed?.cpu ?? null,
      withAutoScrollAtDefaultSpeed: scrolling.cpu,
      autoScrollPxPerSecond: round(scrolledPxPerSecond),
    },
    overlayLongestAnswerMs: {
      nothingMoving: still.longestAnswerMs,
      withPhoneRemoteTipShown: withTip?.longestAnswerMs ?? null,
      withAutoScrollAtDefaultSpeed: scrolling.longestAnswerMs,
    },
    longestTaskMs: {
      snapshotRows: rows,
      listedQuestions: listed,
      idle: round(idleLongest),
      snapshotIntoListedLayer: round(warmLongest),
      snapshotIntoFreshLayer: round(coldLongest),
    },
    goals: {
      askToBubbleMs: { median: 40, p99: 120 },
      panelOpenCpuPercentOfOneCore: { nothingMoving: 5, withPhoneRemoteTipShown: 50, withAutoScrollAtDefaultSpeed: 50, autoScrollPxPerSecond: 26 },
      overlayLongestAnswerMs: 100,
      longestTaskMs: 50,
    },
  };
  console.log(JSON.stringify(figures, null, 2));
  expect(latencies.length).toBe(measured);
  await program.exit();
});
