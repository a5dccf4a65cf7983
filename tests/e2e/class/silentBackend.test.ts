// The desktop program against a backend that accepts connections and never answers (the stack's
// gateway, stopped with SIGSTOP: the kernel still accepts, nobody reads). Starting and ending a
// class must each give up with the no-connection text and leave the buttons usable, and once the
// backend answers again the teacher carries on with exactly one class.

import { spawn, type ChildProcess } from "node:child_process";
import { availableParallelism } from "node:os";
import { afterAll, afterEach, describe, expect, it } from "vitest";
import { allSessions, closeBackendClients, gatewayPid, ok, serviceClient, sleep } from "../support/backend";
import { exitAllPrograms, launchProgram } from "../support/nativeApp";
import { until } from "../support/retry";
import {
  classShownSince,
  clickButton,
  clickIn,
  noteStartErrors,
  signedIn,
  startEnabled,
  startError,
  startErrorsSeen,
  startOutcome,
  watchForClassShown,
} from "./pageScripts";

const noConnection = "No connection. Check your network.";
// The page's own bound is 15 s; the rest is room for a busy machine.
const boundAndRoom = 45_000;
// A start waits for the sign-in (one bound), and a try that gets no answer is asked once more
// under the same name (two more): the longest a start can take before it gives up.
const startBoundsAndRoom = 75_000;
// How long after the backend answers again the page is watched for a class it shows by itself: the
// requests the silent backend took are handled in the moment it wakes, their answers long given up on.
const quietSpanMs = 5_000;

let frozen: number | null = null;

function freezeBackend(): void {
  const pid = gatewayPid();
  if (pid === null) throw new Error("the stack's gateway is not running");
  process.kill(pid, "SIGSTOP");
  frozen = pid;
}

function thawBackend(): void {
  if (frozen !== null) process.kill(frozen, "SIGCONT");
  frozen = null;
}

/** Busy loops beside the program, as a teacher's laptop running other things has. */
function busyMachine(loops: number): () => void {
  const children: ChildProcess[] = [];
  for (let i = 0; i < loops; i += 1) children.push(spawn("sh", ["-c", "while :; do :; done"], { stdio: "ignore" }));
  return () => {
    for (const child of children) child.kill("SIGKILL");
  };
}

afterEach(thawBackend);
afterAll(async () => {
  thawBackend();
  await exitAllPrograms();
  await closeBackendClients();
});

const shownError = `(document.querySelector(".tv-pstart-error")?.textContent ?? null)`;

/**
 * Until the backend answers a request of the test's own: a read of the classes through the gateway
 * and the database, each try bounded, so a gateway still catching up is asked again rather than
 * waited on.
 */
async function backendAnswers(): Promise<void> {
  await until(() => ok(serviceClient().from("sessions").select("id").limit(1).abortSignal(AbortSignal.timeout(5_000)), "reading classes"), boundAndRoom);
}

describe("a backend that accepts and never answers", () => {
  it("gives up on a start and an end with the no-connection text, and the teacher carries on with one class", async () => {
    const program = await launchProgram();
    await program.waitFor("control", startEnabled, 30_000);
    await program.waitFor("control", signedIn, 30_000);
    const since = Date.now();

    freezeBackend();
    await program.evaluate("control", clickIn("button.tv-pstart-btn"));
    expect(await program.waitFor("control", startError, startBoundsAndRoom)).toBe(`Could not start the class. ${noConnection}`);
    expect(await program.evaluate("control", startEnabled)).toBe(true);

    // The page gave up and says so: it shows no class by itself, whatever the backend now does with
    // the requests it took while silent, watched from the thaw until a while after the backend
    // answers again. Then one click starts the class, or takes up the one those requests made
    // after all. Never a second click, never a second class.
    await program.evaluate("control", watchForClassShown);
    thawBackend();
    await backendAnswers();
    await sleep(quietSpanMs);
    expect(await program.evaluate("control", classShownSince)).toBe(false);
    await program.evaluate("control", noteStartErrors);
    expect(await program.evaluate("control", startEnabled)).toBe(true);
    await program.evaluate("control", clickIn("button.tv-pstart-btn"));
    expect(await program.waitFor("control", startOutcome, startBoundsAndRoom)).toBe("started");
    // The give-up's own text, still shown when the noting began, and nothing after it.
    expect(await program.evaluate("control", startErrorsSeen)).toEqual([`Could not start the class. ${noConnection}`]);
    const made = (await allSessions()).filter((row) => Date.parse(row.created_at) >= since - 1_000 && row.status === "active");
    expect(made).toHaveLength(1);

    // The error the end shows below must be its own.
    expect(await program.evaluate("control", shownError)).toBeNull();
    freezeBackend();
    await program.evaluate("control", clickButton("End session"));
    await program.evaluate("control", clickButton("Click again to end the session"));
    await program.waitFor("control", `document.querySelector("button.tv-ip-end:enabled")?.textContent === "End session"`, boundAndRoom);
    expect(await program.evaluate("control", shownError)).toBe(noConnection);

    thawBackend();
    await program.evaluate("control", clickButton("End session"));
    await program.evaluate("control", clickButton("Click again to end the session"));
    await program.waitFor("control", `document.querySelector("h1")?.textContent === "Class ended."`, boundAndRoom);
  });

  it("answers a start clicked right after launch on a busy machine whose backend is silent, with the start usable again", async () => {
    // Ten busy loops on eight cores showed the hang: the same share of every core.
    const idle = busyMachine(Math.ceil(availableParallelism() * 1.25));
    try {
      freezeBackend();
      const program = await launchProgram({ startTimeoutMs: 60_000 });
      // The teacher clicks as soon as the button is there: the sign-in is still on its way.
      await program.waitFor("control", startEnabled, 60_000);
      await program.evaluate("control", clickIn("button.tv-pstart-btn"));
      const error = await program.waitFor<string>("control", startError, startBoundsAndRoom);
      expect(error).toMatch(/^(Could not start the class\. |Can't reach the server\.)/);
      await program.waitFor("control", startEnabled, 10_000);
      thawBackend();
      await program.exit();

      // Once the backend answers, a fresh launch starts the class at the first click.
      const again = await launchProgram();
      await again.waitFor("control", startEnabled, 30_000);
      await again.evaluate("control", clickIn("button.tv-pstart-btn"));
      expect(await again.waitFor("control", startOutcome, boundAndRoom)).toBe("started");
    } finally {
      idle();
    }
  });
});
