// In the real program: a class with questions from a scripted student ends, and its report saved
// twice from the class-ended screen lands in the temporary home's Downloads as two numbered files
// that hold the class's questions.

import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { activeSession, closeBackendClients, ScriptedStudent } from "../support/backend";
import { artifactPath, screenshot } from "../support/display";
import { exitAllPrograms, launchProgram } from "../support/nativeApp";
import { confirmEnd } from "../class/pageScripts";

afterAll(async () => {
  await exitAllPrograms();
  await closeBackendClients();
});

const noteText = "document.querySelector('.tv-report .tv-ac-note')?.textContent ?? ''";

describe("saving the report in the desktop program", () => {
  it("writes a numbered file per save into Downloads and names it under the button", async () => {
    const program = await launchProgram();
    await program.waitFor("control", "!!document.querySelector('button.tv-pstart-btn:enabled')", 30_000);
    await program.evaluate("control", "document.querySelector('button.tv-pstart-btn').click()");
    await program.waitFor("control", "!!document.querySelector('.tv-ip-end')", 30_000);

    const session = (await activeSession())!;
    expect(session).toBeTruthy();
    const student = await ScriptedStudent.join(session.code);
    const popular = await student.ask("Why does ice float on water?");
    await student.ask("Can we get the slides after class?");
    await student.vote(popular.id);

    // Ending takes a second click to confirm.
    await program.evaluate("control", confirmEnd);
    await program.waitFor("control", "document.querySelector('.tv-report button')?.textContent === 'Download PDF report'", 30_000);

    // A Downloads that cannot take the file: the button offers another try, and the shell's reason,
    // which names the path, stays out of the page.
    rmSync(program.home.downloads, { recursive: true });
    writeFileSync(program.home.downloads, "not a folder");
    await program.evaluate("control", "document.querySelector('.tv-report button').click()");
    await program.waitFor("control", "document.querySelector('.tv-report button').textContent === 'Try again'", 30_000);
    expect(await program.evaluate("control", noteText)).toBe("Could not create the report. Check the connection and try again.");
    expect(await program.evaluate("control", "document.body.textContent")).not.toContain(program.home.downloads);
    rmSync(program.home.downloads);
    mkdirSync(program.home.downloads);

    const saved: string[] = [];
    for (const round of [1, 2]) {
      await program.evaluate("control", "document.querySelector('.tv-report button').click()");
      const note = String(
        await program.waitFor("control", `(${noteText}).startsWith('Saved in Downloads: ') && (${noteText})`, 30_000),
      );
      expect(await program.evaluate("control", "document.querySelector('.tv-report button').textContent")).toBe("Saved ✓");
      const name = note.slice("Saved in Downloads: ".length);
      expect(name).not.toContain("/");
      if (round === 2) expect(name).toBe(saved[0].replace(/\.pdf$/, " (2).pdf"));
      saved.push(name);
    }

    expect(saved[0]).toMatch(/^Tavrolin report \d{4}-\d\d-\d\d \d\d\.\d\d [A-Z0-9]{3}-[A-Z0-9]{3}\.pdf$/);
    expect(readdirSync(program.home.downloads).sort()).toEqual([...saved].sort());
    const text = execFileSync("pdftotext", ["-layout", join(program.home.downloads, saved[1]), "-"], { encoding: "utf8" });
    expect(text).toMatch(/1\s+Why does ice float on water\?\s+1\s+Open/);
    expect(text).toMatch(/2\s+Can we get the slides after class\?\s+0\s+Open/);
    expect(text).toContain("Page 1 of 1");

    await screenshot(artifactPath("report-saved-native.png"));
    await program.exit();
  });
});
