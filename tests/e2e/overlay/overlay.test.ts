// The presenter overlay in the real program, under a real window manager and compositor: it
// covers the monitor above other windows, lets clicks through to them except on its own elements,
// follows the class's questions and polls, and quits through its close menu with the class left
// running.

import { afterAll, afterEach, describe, expect, it } from "vitest";
import { activeSession, closeBackendClients, questionsOf, ScriptedStudent, startBackend, stopGateway } from "../support/backend";
import { artifactPath, moveMouse, screenshot, screenState, waitForPointerRouting, windowStates } from "../support/display";
import { exitAllPrograms, launchProgram, type RunningProgram } from "../support/nativeApp";
import {
  clickThroughOverlay,
  launchPoll,
  openTestWindow,
  overlayWindow,
  pointAndClick,
  screenPointOf,
  screenRectOf,
  stackingOrder,
  startClass,
  testWindowId,
  type TestWindow,
} from "./overlayDriver";
import { until } from "../support/retry";
import { waitForRest } from "../support/settle";

const screenSize = { width: 1920, height: 1080 };
const opened: TestWindow[] = [];

afterEach(async () => {
  for (const w of opened.splice(0)) await w.close();
});
afterAll(async () => {
  await exitAllPrograms();
  await closeBackendClients();
});

const panelOpen = "document.querySelector('.tv-panel:not(.is-closed)') !== null";
const liveTexts = "[...document.querySelectorAll('.tv-chat.is-live > .tv-msg .tv-msg-text')].map((e) => e.textContent)";

/**
 * A picture of the screen once the presenter layer has stopped moving, the screen shows the step
 * the picture is of (where `shown` lies, it differs from `before`) and is still.
 */
async function shootOverlay(program: RunningProgram, picture: string, step?: { before: Buffer; shown: string }): Promise<void> {
  await waitForRest(program, "overlay", "#root");
  const changedIn = step && (await screenRectOf(program, step.shown));
  await screenshot(artifactPath(picture), { changedFrom: step?.before, changedIn });
}

/** Opens the join screen from the card's QR button and takes its picture once it has painted. */
async function openJoinScreen(program: RunningProgram, picture: string): Promise<void> {
  const before = await screenState();
  await program.evaluate("overlay", "document.querySelector('.tv-qr-btn').click()");
  await program.waitFor("overlay", "document.querySelector('.tv-join-card .tv-qr-tile svg') !== null");
  await shootOverlay(program, picture, { before, shown: ".tv-join-card" });
}

/** A real click on the slides: the test window below must receive it and end with status 0. */
async function clickReachesWindowBelow(program: RunningProgram, name: string): Promise<void> {
  const below = openTestWindow(560, 420, name);
  opened.push(below);
  const ownId = await testWindowId(below);
  // Opened after the overlay, the test window must still be stacked under it.
  const overlay = await overlayWindow(program);
  const order = await stackingOrder();
  expect(order.indexOf(Number(overlay.id))).toBeGreaterThan(order.indexOf(ownId));

  await clickThroughOverlay({ x: 820, y: 600 }, ownId);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const code = await Promise.race([below.exited, new Promise((done) => (timer = setTimeout(() => done("still open"), 10_000)))]);
  clearTimeout(timer);
  expect(code).toBe(0);
}

describe("the presenter overlay in the desktop program", () => {
  it("floats over the screen, passes clicks through, follows questions and polls, and quits leaving the class open", async () => {
    const program = await launchProgram();
    const session = await startClass(program);

    // Placement: the whole monitor, above other windows.
    const win = await until(async () => {
      const found = await overlayWindow(program);
      if (found.width !== screenSize.width) throw new Error(`overlay is ${found.width} wide`);
      return found;
    });
    expect(win).toMatchObject({ x: 0, y: 0, ...screenSize });
    expect(await windowStates(win.id)).toContain("_NET_WM_STATE_ABOVE");

    await clickReachesWindowBelow(program, "CLICK ME THROUGH THE OVERLAY");
    const slide = openTestWindow(560, 420);
    opened.push(slide);
    await testWindowId(slide);
    await shootOverlay(program, "overlay-card-dark.png");

    // A real click on the card opens the panel.
    const cardPoint = await screenPointOf(program, ".tv-widget");
    const beforePanel = await screenState();
    await pointAndClick(program, cardPoint);
    await program.waitFor("overlay", panelOpen);

    // A student's question shows in the Live list.
    const student = await ScriptedStudent.join(session.code);
    const q1 = await student.ask("Why does the moon not fall down?");
    await student.ask(`A very long word: ${"x".repeat(120)} and שלום עולם right to left`);
    await student.vote(q1.id);
    await student.react(q1.id, "like");
    const texts = await program.waitFor<string[]>("overlay", `(() => { const t = ${liveTexts}; return t.length === 2 && t; })()`);
    expect(texts[0]).toBe("Why does the moon not fall down?");
    // The long word stays inside the panel.
    const overflow = await program.evaluate<number>(
      "overlay",
      "(() => { const l = document.querySelector('.tv-chat.is-live'); return l.scrollWidth - l.clientWidth; })()",
    );
    expect(overflow).toBeLessThanOrEqual(0);
    await program.waitFor("overlay", "document.querySelector('.tv-chat.is-live .tv-rx') !== null");
    await shootOverlay(program, "overlay-panel-dark.png", { before: beforePanel, shown: ".tv-panel" });

    // "Mark answered" by a real click moves the question to Answered, and the backend agrees.
    const action = await screenPointOf(program, ".tv-chat.is-live > .tv-msg .tv-msg-action");
    await pointAndClick(program, action);
    await program.waitFor(
      "overlay",
      `(() => { const t = ${liveTexts}; return t.length === 1 && !t.includes("Why does the moon not fall down?"); })()`,
      10_000,
    );
    await until(async () => {
      const row = (await questionsOf(session.id)).find((r) => r.id === q1.id);
      if (row?.status !== "answered") throw new Error(`the row says ${row?.status}`);
    });
    await program.evaluate("overlay", "document.querySelectorAll('.tv-tab')[1].click()");
    expect(
      await program.waitFor<string>("overlay", "document.querySelector('.tv-chat:not(.is-live) .tv-msg-text')?.textContent"),
    ).toBe("Why does the moon not fall down?");
    await program.evaluate("overlay", "document.querySelectorAll('.tv-tab')[0].click()");

    // A poll launched from the control window shows its card with live counts.
    const beforePoll = await screenState();
    await launchPoll(program, "Which planet is the largest?", ["Jupiter", "Saturn", "Earth"]);
    await program.waitFor("overlay", "document.querySelector('.tv-pp .tv-pp-tag')?.textContent === 'Live poll'", 15_000);
    const pollId = await until(async () => {
      const { data, error } = await student.client.rpc("get_session_poll", { p_session_id: session.id });
      const row = (data as { poll?: { id?: string } } | null)?.poll;
      if (error || !row?.id) throw new Error("no poll yet");
      return row.id;
    });
    await student.answerPoll(pollId, 0);
    const other = await ScriptedStudent.join(session.code);
    await other.answerPoll(pollId, 1);
    const third = await ScriptedStudent.join(session.code);
    await third.answerPoll(pollId, 0);
    await program.waitFor("overlay", "document.querySelector('.tv-pp-total')?.textContent === '3 votes'", 15_000);
    expect(
      await program.evaluate<string[]>("overlay", "[...document.querySelectorAll('.tv-pp-num')].map((e) => e.textContent)"),
    ).toEqual(["67%", "33%", "0%"]);
    await shootOverlay(program, "overlay-poll-dark.png", { before: beforePoll, shown: ".tv-pp" });

    // The join screen takes the whole screen.
    await openJoinScreen(program, "overlay-join-dark.png");
    await program.evaluate("overlay", "document.querySelector('.tv-join-card .tv-close').click()");

    // The close menu's "Quit Tavrolin" ends the program with 0 and leaves the class open.
    const closeButton = await screenPointOf(program, ".tv-head > .tv-close");
    await moveMouse(closeButton.x, closeButton.y);
    await waitForPointerRouting((await overlayWindow(program)).id, true);
    await program.waitFor("overlay", "getComputedStyle(document.querySelector('.tv-close-pop')).display === 'block'", 15_000);
    const quitItem = await screenPointOf(program, ".tv-close-item:nth-child(2)");
    await moveMouse(closeButton.x, quitItem.y - 30);
    await pointAndClick(program, quitItem);
    await until(async () => {
      if (program.running()) throw new Error("still running");
    }, 10_000);
    expect(await program.exit()).toBe(0);
    expect((await activeSession())?.id).toBe(session.id);
  });

  it("covers the monitor and passes clicks through at a monitor scale of 2, in the light theme", async () => {
    const program = await launchProgram({ env: { GDK_SCALE: "2" } });
    const session = await startClass(program, { light: true });
    const win = await until(async () => {
      const found = await overlayWindow(program);
      if (found.width !== screenSize.width) throw new Error(`overlay is ${found.width} wide`);
      return found;
    });
    expect(win).toMatchObject({ x: 0, y: 0, ...screenSize });
    expect(await program.evaluate("overlay", "window.devicePixelRatio")).toBe(2);
    expect(await program.evaluate("overlay", "document.querySelector('.tv-presenter').classList.contains('tv-light')")).toBe(true);

    await clickReachesWindowBelow(program, "CLICK ME AT SCALE 2");
    const slide = openTestWindow(560, 420);
    opened.push(slide);
    await testWindowId(slide);
    const student = await ScriptedStudent.join(session.code);
    await student.ask("Can we have the slides after class?");
    const q = await student.ask("How do we cite a website in the essay?");
    await student.vote(q.id);
    await (await ScriptedStudent.join(session.code)).vote(q.id);

    await program.waitFor("overlay", "document.querySelector('.tv-widget .tv-badge')?.textContent === '2'");
    await shootOverlay(program, "overlay-card-light.png");
    const cardPoint = await screenPointOf(program, ".tv-widget");
    const beforePanel = await screenState();
    await pointAndClick(program, cardPoint);
    await program.waitFor("overlay", panelOpen);
    await program.waitFor("overlay", `${liveTexts}.length === 2`);
    await shootOverlay(program, "overlay-panel-light.png", { before: beforePanel, shown: ".tv-panel" });

    const beforePoll = await screenState();
    await launchPoll(program, "Is the homework clear?", ["Yes", "No"]);
    await program.waitFor("overlay", "document.querySelector('.tv-pp') !== null", 15_000);
    await shootOverlay(program, "overlay-poll-light.png", { before: beforePoll, shown: ".tv-pp" });

    await openJoinScreen(program, "overlay-join-light.png");
    // With the join screen open the whole window takes the pointer: a click on the dimmed area closes it.
    await pointAndClick(program, { x: 40, y: 1040 });
    await program.waitFor("overlay", "document.querySelector('.tv-join-card') === null");

    await program.exit();
  });

  it("brings a question back, whole, when marking it answered fails", async () => {
    const program = await launchProgram();
    const session = await startClass(program);
    const student = await ScriptedStudent.join(session.code);
    const body = "What happens if the backend is away?";
    await student.ask(body);
    await program.evaluate("overlay", "document.querySelector('.tv-widget').click()");
    await program.waitFor("overlay", `(${liveTexts}).includes(${JSON.stringify(body)})`);

    await stopGateway();
    try {
      await program.evaluate("overlay", "document.querySelector('.tv-chat.is-live > .tv-msg .tv-msg-action').click()");
      await program.waitFor("overlay", "document.querySelector('.tv-chat.is-live > .tv-msg.is-done') !== null", 2_000);
      // The update is refused, the controller restores the row, and the question is open again:
      // not collapsed, not in its done colours, ready for another click.
      const row = `(() => {
        const el = document.querySelector(".tv-chat.is-live > .tv-msg");
        return el && { text: el.querySelector(".tv-msg-text").textContent, classes: el.className, height: el.style.height, label: el.querySelector(".tv-msg-action").textContent };
      })()`;
      await program.waitFor("overlay", `(() => { const r = ${row}; return r && !/is-done|is-leaving/.test(r.classes) && r.height === ""; })()`, 20_000);
      await waitForRest(program, "overlay", ".tv-chat.is-live > .tv-msg");
      const item = await program.evaluate<{ text: string; classes: string; height: string; label: string } | null>("overlay", row);
      expect(item).toMatchObject({ text: body, height: "", label: "Mark answered" });
      expect(item!.classes).not.toMatch(/is-done|is-leaving/);
      expect(await program.evaluate("overlay", "document.querySelector('.tv-tab.is-active .tv-tab-count').textContent")).toBe("1");
    } finally {
      await startBackend();
    }
    await program.exit();
  });
});
