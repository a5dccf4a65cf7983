// A whole class in the desktop program: the teacher starts it in the control window, three
// students on phones (Chromium) join by the link the overlay's QR code encodes, ask, vote and react;
// the questions reach the overlay; the phone remote moves the highlight and marks one answered; a
// poll is answered; the class ends and the report saved into Downloads lists it all.

import { readdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { closeBackendClients } from "../support/backend";
import { launchChromium, studentSiteUrl, type Chromium } from "../support/chromium";
import { artifactPath, screenshot } from "../support/display";
import { exitAllPrograms, launchProgram } from "../support/nativeApp";
import { classQuestions, expectClassReport, expectQuestionsStored, linkOfQrLabel, RemotePhone, startClassInProgram, threeStudentsAsk } from "./classSupport";
import { clickButton, clickIn, confirmEnd, liveTexts, qrLinkIn, remoteSelected, typeInto } from "./pageScripts";

let chromium: Chromium | null = null;

afterAll(async () => {
  await chromium?.close();
  await exitAllPrograms();
  await closeBackendClients();
});

const { sky, test, leaves } = classQuestions;

describe("a class in the desktop program", () => {
  it("runs from start to the saved report with students on phones and the phone remote", async () => {
    const site = await studentSiteUrl();

    const program = await launchProgram();
    const session = await startClassInProgram(program);

    // The students follow the link the projected QR code encodes.
    const joinLabel = await program.waitFor<string>("overlay", qrLinkIn(".tv-presenter"), 20_000);
    const joinUrl = linkOfQrLabel(joinLabel);
    expect(joinUrl.toLowerCase()).toBe(`${site}/s/${session.code}`.toLowerCase());

    chromium = await launchChromium();
    const students = await threeStudentsAsk(chromium, joinUrl);

    // Every question reaches the overlay's Live list, oldest first.
    await program.waitFor("overlay", `${liveTexts}.length === 3`, 20_000);
    expect(await program.evaluate("overlay", liveTexts)).toEqual([sky, test, leaves]);

    // The phone remote: its link comes from the control window's remote card.
    await program.evaluate("control", clickIn(".tv-ip-remote button"));
    const remoteUrl = linkOfQrLabel(await program.waitFor<string>("control", qrLinkIn(".tv-ip-remote-qr"), 20_000));
    const remote = new RemotePhone((await chromium.student()).page);
    await remote.open(remoteUrl);
    await remote.press("open");
    await program.waitFor("overlay", "document.querySelector('.tv-panel:not(.is-closed)')", 10_000);
    await remote.press("down");
    expect(await program.waitFor("overlay", remoteSelected, 10_000)).toBe(sky);
    await remote.press("down");
    expect(await program.waitFor("overlay", `${remoteSelected} === ${JSON.stringify(test)} && ${remoteSelected}`, 10_000)).toBe(test);
    await remote.press("answer");
    await program.waitFor("overlay", `!${liveTexts}.includes(${JSON.stringify(test)})`, 10_000);
    await screenshot(artifactPath("class-native-overlay.png"));

    // A quick poll from the control window, answered by two students.
    await program.evaluate("control", typeInto(".tv-pc input[type=text]", "Ready for the quiz?"));
    await program.evaluate("control", clickButton("Yes / No"));
    await program.evaluate("control", clickIn(".tv-pc-launch"));
    await students[0].answerPoll(0);
    await students[1].answerPoll(1);
    await program.waitFor("control", "document.querySelector('.tv-pc .tv-pc-total')?.textContent === '2 votes'", 15_000);

    await expectQuestionsStored(session.id);

    // End (a second click confirms), then save the report into Downloads.
    await program.evaluate("control", confirmEnd);
    await program.waitFor("control", "document.querySelector('.tv-report button')?.textContent === 'Download PDF report'", 30_000);
    await program.evaluate("control", clickIn(".tv-report button"));
    await program.waitFor("control", "document.querySelector('.tv-report .tv-ac-note')?.textContent.startsWith('Saved in Downloads: ')", 30_000);
    const files = readdirSync(program.home.downloads).filter((name) => name.endsWith(".pdf"));
    expect(files).toHaveLength(1);
    expectClassReport(join(program.home.downloads, files[0]));

    for (const student of students) await student.seesEnded();
    await program.exit();
  });
});
