// The desktop program against answers the database holds back: a lock of the test's own makes one
// kind of request answer late, so an order of answers that a slow network or a busy machine gives
// now and then comes every time.

import { afterAll, afterEach, describe, expect, it } from "vitest";
import { ScriptedStudent, allSessions, closeBackendClients } from "../support/backend";
import { exitAllPrograms, launchProgram } from "../support/nativeApp";
import { startClass } from "../student/studentSupport";
import { holdLock, releaseAllLocks, waitForLockWaits } from "./databaseLocks";
import { clickIn, noteStartErrors, signedIn, startEnabled, startError, startErrorsSeen, startOutcome } from "./pageScripts";

const noConnection = "No connection. Check your network.";
// The page's own bound is 15 s; the rest is room for a busy machine.
const boundAndRoom = 45_000;
// A start that gets no answer asks once more under the same name before it gives up: two bounds.
const twoBoundsAndRoom = 60_000;

const openCount = `(document.querySelector(".tv-pstart-sub")?.textContent ?? "")`;
/** Whether the page has received the whole answer to its lookup of a running class. */
const lookupAnswered = `performance.getEntriesByType("resource").some((entry) => entry.name.includes("/rest/v1/sessions?") && entry.responseEnd > 0)`;

// What the gateway sends the database: the resume lookup reads the classes table, a start calls the procedure.
const lookupStatement = 'FROM public."sessions"';
const startStatement = '"create_session"';
// The lookup reads classes through the rule "the teacher's own or one the student joined", which
// reads the students' table; making a class never touches it.
const holdLookups = "lock table private.participants in access exclusive mode";
// Reads of the classes table go on; new classes wait.
const holdNewClasses = "lock table public.sessions in share mode";

async function activeSince(since: number) {
  return (await allSessions()).filter((row) => row.status === "active" && Date.parse(row.created_at) >= since - 1_000);
}

afterEach(releaseAllLocks);
afterAll(async () => {
  await releaseAllLocks();
  await exitAllPrograms();
  await closeBackendClients();
});

describe("answers held back by the database", () => {
  it("a class started right after launch shows while the resume lookup is held, and stays the teacher's when the lookup answers after it", async () => {
    // Another teacher's class, so that the lookup has a row to check the rule on (and so waits).
    const other = await startClass();
    const since = Date.now();
    const lookups = await holdLock(holdLookups);
    const newClasses = await holdLock(holdNewClasses);
    const program = await launchProgram();
    await program.waitFor("control", startEnabled, 30_000);
    await program.evaluate("control", noteStartErrors);
    // The teacher clicks as soon as the button is there: the sign-in may still be on its way, and the
    // lookup it sends is held in any case.
    await program.evaluate("control", clickIn("button.tv-pstart-btn"));
    // The start does not wait for the lookup: both are in the database, each held by its own lock.
    await waitForLockWaits(lookupStatement, 1);
    await waitForLockWaits(startStatement, 1);

    // New classes go on first: the start makes its class and the page shows it, the lookup still
    // held. Whatever the lookup answers once released, the class the start made stays on screen.
    await newClasses.release();
    expect(await program.waitFor("control", startOutcome, twoBoundsAndRoom)).toBe("started");
    expect(await program.evaluate("control", lookupAnswered)).toBe(false);
    await lookups.release();
    await program.waitFor("control", lookupAnswered, boundAndRoom);
    expect(await program.waitFor("control", startOutcome, boundAndRoom)).toBe("started");
    // What the start screen said matches what happened: it never said the start failed.
    expect(await program.evaluate("control", startErrorsSeen)).toEqual([]);

    const mine = async () => (await activeSince(since)).filter((row) => row.id !== other.id);
    const [made] = await mine();
    const student = await ScriptedStudent.join(made.code);
    await student.ask("Is the class still on the teacher's screen?");
    expect(await program.waitFor<string>("control", `${openCount}.includes("1 open question.") && ${openCount}`, boundAndRoom)).toContain(
      `with the code ${made.code.slice(0, 3)}-${made.code.slice(3)}.`,
    );
    expect(await mine()).toHaveLength(1);
  });

  it("a start given up on while new classes wait, clicked again, makes one class once they go on", async () => {
    const program = await launchProgram();
    await program.waitFor("control", startEnabled, 30_000);
    await program.waitFor("control", signedIn, 30_000);
    const since = Date.now();

    const newClasses = await holdLock(holdNewClasses);
    await program.evaluate("control", clickIn("button.tv-pstart-btn"));
    // Its first try gets no answer in time, and neither does the same start asked once more.
    expect(await program.waitFor("control", startError, twoBoundsAndRoom)).toBe(`Could not start the class. ${noConnection}`);
    await program.waitFor("control", startEnabled, 10_000);
    await waitForLockWaits(startStatement, 2);
    // The tries still wait in the database; the teacher tries again.
    await program.evaluate("control", clickIn("button.tv-pstart-btn"));
    await waitForLockWaits(startStatement, 3);

    await newClasses.release();
    expect(await program.waitFor("control", startOutcome, boundAndRoom)).toBe("started");
    const active = await activeSince(since);
    expect(active).toHaveLength(1);
    expect(await program.evaluate<string>("control", openCount)).toContain(`with the code ${active[0].code.slice(0, 3)}-${active[0].code.slice(3)}.`);
  });
});
