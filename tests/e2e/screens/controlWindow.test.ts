// The control window in the real program against the stack's backend: a whole class run from the
// teacher's desk, the window stepping aside and coming back, and the close request during a class.

import { execFile } from "node:child_process";
import { rmSync } from "node:fs";
import { promisify } from "node:util";
import { afterAll, afterEach, describe, expect, it } from "vitest";
import { ScriptedStudent, closeBackendClients } from "../support/backend";
import { artifactPath, screenshot, screenState, waitForStillWindow, windowStates, xdotool } from "../support/display";
import { exitAllPrograms, launchProgram, type RunningProgram } from "../support/nativeApp";
import { until } from "../support/retry";
import { waitForRest } from "../support/settle";

const run = promisify(execFile);

// A failed test leaves its program running; the next one must not find that program's windows.
afterEach(async () => {
  await exitAllPrograms();
});

afterAll(async () => {
  await closeBackendClients();
});

const controlTitle = "Tavrolin 1.6.4";

/** The X window of the control page, found by its title. */
async function controlWindow(program: RunningProgram): Promise<string> {
  return until(async () => {
    const ids = (await xdotool("search", "--all", "--pid", String(program.pid), "--name", `^${controlTitle.replace(/\./g, "\\.")}$`))
      .split("\n")
      .filter(Boolean);
    for (const id of ids) {
      if ((await run("xprop", ["-id", id, "WM_STATE"])).stdout.includes("window state")) return id;
    }
    throw new Error(`no managed window titled ${controlTitle}`);
  });
}

const minimized = async (id: string) => (await windowStates(id)).includes("_NET_WM_STATE_HIDDEN");
const activeWindow = async () => String(parseInt((await xdotool("getactivewindow")).trim(), 10));

// Under the virtual display a composited web view paints nothing that a screen grab can see.
const launchForPictures = () => launchProgram({ env: { WEBKIT_DISABLE_COMPOSITING_MODE: "1" } });

/** A picture of one window, as the teacher sees it: the display cut to the window's frame. */
async function shoot(id: string, name: string, changedFrom?: Buffer): Promise<void> {
  const geometry = await xdotool("getwindowgeometry", "--shell", id);
  const value = (key: string) => Number(geometry.match(new RegExp(`^${key}=(\\d+)$`, "m"))?.[1]);
  const whole = artifactPath(`display-${name}`);
  await screenshot(whole, { changedFrom });
  await run("convert", [whole, "-crop", `${value("WIDTH")}x${value("HEIGHT")}+${value("X")}+${value("Y")}`, "+repage", artifactPath(name)]);
  rmSync(whole);
}

/** Both themes of what the page shows now; the class is swapped only for the picture. */
async function shootBothThemes(program: RunningProgram, id: string, name: string): Promise<void> {
  await painted(program, id);
  await shoot(id, `${name}-dark.png`);
  const dark = await screenState();
  await program.evaluate("control", "document.querySelector('#root .tv').classList.add('tv-light')");
  await painted(program, id);
  await shoot(id, `${name}-light.png`, dark);
  await program.evaluate("control", "document.querySelector('#root .tv').classList.remove('tv-light')");
}

/**
 * Waits until the window is mapped and still and the page in it has stopped moving, also after
 * the window has just come back; the picture itself waits for the screen to be still.
 */
async function painted(program: RunningProgram, id: string): Promise<void> {
  await waitForStillWindow(id);
  await waitForRest(program, "control", "#root");
}

const click = (program: RunningProgram, selector: string) =>
  program.evaluate("control", `document.querySelector(${JSON.stringify(selector)}).click()`);

// The click runs after the evaluation has answered: a click that quits the program would
// otherwise take the answer down with it.
const clickText = (program: RunningProgram, text: string) =>
  program.evaluate(
    "control",
    `(() => {
      const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(text)});
      if (!button) throw new Error(${JSON.stringify(`no button reads ${text}`)});
      setTimeout(() => button.click(), 200);
    })()`,
  );

// React reads typed text from input events; a plain value assignment would go unseen.
const typeInto = (program: RunningProgram, selector: string, text: string) =>
  program.evaluate(
    "control",
    `(() => {
      const field = document.querySelector(${JSON.stringify(selector)});
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, ${JSON.stringify(text)});
      field.dispatchEvent(new Event("input", { bubbles: true }));
    })()`,
  );

const text = (program: RunningProgram, selector: string) =>
  program.evaluate<string | null>("control", `document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);

/** Waits for the start screen with the teacher signed in, so that a start can reach the backend. */
async function startScreenReady(program: RunningProgram): Promise<void> {
  await program.waitFor("control", "document.querySelector('form.tv-pstart') && localStorage.getItem('ltpzxbwe-msciqmjlcj')", 30_000);
}

/** Starts a class from the start screen; answers the class code as the screen shows it. */
async function startClass(program: RunningProgram): Promise<string> {
  await click(program, ".tv-pstart-btn");
  await program.waitFor("control", "document.querySelector('h1')?.textContent === 'Class in progress.'", 20_000);
  return (await text(program, ".tv-pstart-sub b:nth-of-type(2)"))!;
}

function displayCode(code: string): string {
  return code.length === 6 ? `${code.slice(0, 3)}-${code.slice(3)}` : code;
}

describe("the control window", () => {
  it("runs a whole class: start, a question, a poll, the end", async () => {
    const program = await launchForPictures();
    await startScreenReady(program);
    const window = await controlWindow(program);
    // The start screen has the real switch: the picture shows what the teacher gets, stored and all.
    await painted(program, window);
    await shoot(window, "start-dark.png");
    const dark = await screenState();
    await click(program, ".tv-switch");
    await program.waitFor("control", "localStorage.getItem('ltpzxbwe-msciqmjlcj.theme') === 'light'");
    expect(await program.evaluate("control", "document.querySelector('.tv-past-link').className")).toBe("tv-past-link is-light");
    await painted(program, window);
    await shoot(window, "start-light.png", dark);
    await click(program, ".tv-switch");

    const shownCode = await startClass(program);
    const joinLabel = `${process.env.TV_TEST_STUDENT_URL!.replace(/^https?:\/\//, "").replace(/\/+$/, "")}/join`;
    expect(await text(program, ".tv-pstart-sub")).toContain(`Students join at ${joinLabel} with the code ${shownCode}.`);
    expect(await text(program, ".tv-pstart-sub")).toContain("0 open questions.");
    await until(async () => expect(await minimized(window)).toBe(true));

    // Students type the code as shown; the class they land in is the one the teacher started.
    const student = await ScriptedStudent.join(shownCode);
    expect(displayCode(student.session.code)).toBe(shownCode);
    const session = student.session;
    await student.ask("Why does ice float?");
    await program.waitFor("control", "document.querySelector('.tv-pstart-sub').textContent.includes('1 open question.')");

    await run("wmctrl", ["-i", "-a", window]);
    await until(async () => expect(await minimized(window)).toBe(false));
    await typeInto(program, ".tv-pc-field input", "Is this clear so far?");
    // The backend refuses two equal answers; the teacher reads why and keeps what was typed.
    await typeInto(program, ".tv-pc-options input:nth-child(1)", "Same");
    await typeInto(program, ".tv-pc-options input:nth-child(2)", "Same");
    await click(program, ".tv-pc-launch");
    await program.waitFor("control", "document.querySelector('.tv-pc-error')?.textContent === 'Two answers are the same.'");
    expect(await program.evaluate("control", "[...document.querySelectorAll('.tv-pc input')].map((field) => field.value)")).toEqual([
      "Is this clear so far?",
      "Same",
      "Same",
      "",
      "",
    ]);
    await click(program, ".tv-pc-chip");
    await program.evaluate("control", "document.querySelector('.tv-pc').scrollIntoView({ block: 'end' })");
    await painted(program, window);
    await shoot(window, "in-progress-form-dark.png");
    await click(program, ".tv-pc-launch");
    await program.waitFor("control", "!!document.querySelector('.tv-pc-tag.is-live')");
    const { data, error } = await student.client.rpc("get_session_poll", { p_session_id: session.id });
    expect(error).toBeNull();
    await student.answerPoll((data as { poll: { id: string } }).poll.id, 0);
    await program.waitFor("control", "document.querySelector('.tv-pc-total')?.textContent === '1 vote'");
    expect(await text(program, ".tv-pc-bar .tv-pc-num")).toBe("1 · 100%");

    await shootBothThemes(program, window, "in-progress-poll");

    // Out of the way again, as after a start, so that the end has to bring the window back.
    await xdotool("windowminimize", "--sync", window);
    await until(async () => expect(await minimized(window)).toBe(true));
    await click(program, ".tv-ip-end");
    expect(await text(program, ".tv-ip-end")).toBe("Click again to end the session");
    await click(program, ".tv-ip-end");
    await program.waitFor("control", "document.querySelector('h1')?.textContent === 'Class ended.'", 20_000);
    await program.waitFor("control", "document.querySelector('.tv-pstart-sub').textContent.startsWith('1 question saved.')");
    await until(async () => {
      expect(await minimized(window)).toBe(false);
      expect(await activeWindow()).toBe(String(parseInt(window, 10)));
    });
    // The code no longer lets anyone in.
    await expect(ScriptedStudent.join(shownCode)).rejects.toThrow(/SESSION_NOT_FOUND/);
    await shootBothThemes(program, window, "class-ended");

    await clickText(program, "Past classes");
    await program.waitFor("control", "document.querySelectorAll('.tv-past-list > li').length === 1");
    expect(await text(program, ".tv-past-nums")).toBe("1 question · 0 answered · 0 votes");
    await shootBothThemes(program, window, "past-classes");
    await program.exit();
  });

  it("asks before quitting during a class, and quits keeping the class open", async () => {
    const program = await launchForPictures();
    await startScreenReady(program);
    const window = await controlWindow(program);
    const shownCode = await startClass(program);

    await run("wmctrl", ["-i", "-c", window]);
    await program.waitFor("control", "!!document.querySelector('.tv-ip-dialog')");
    // The dialog takes the focus once it has been drawn, a moment after it appears.
    await until(async () => expect(await program.evaluate("control", "document.activeElement.textContent")).toBe("Stay in Tavrolin"), 10_000);
    await run("wmctrl", ["-i", "-a", window]);
    await until(async () => expect(await minimized(window)).toBe(false));
    await painted(program, window);
    await shoot(window, "quit-dialog-dark.png");
    await clickText(program, "Stay in Tavrolin");
    await program.waitFor("control", "!document.querySelector('.tv-ip-dialog')");
    expect(program.running()).toBe(true);

    await run("wmctrl", ["-i", "-c", window]);
    await program.waitFor("control", "!!document.querySelector('.tv-ip-dialog')");
    await clickText(program, "Quit and keep the class open");
    await until(async () => expect(program.running()).toBe(false));
    // Still open: students can join it.
    expect((await ScriptedStudent.join(shownCode)).session.status).toBe("active");
  });
});
