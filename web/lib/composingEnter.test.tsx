// Every field that acts on Enter, pressed with the Enter that confirms an input method's candidate
// and with a plain Enter.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { AskBox } from "../../backend/student/AskBox";
import { JoinPage } from "../../backend/student/JoinPage";
import { PollComposer } from "../screens/PollComposer";
import { stubLab } from "../screens/testing/stubLab";

const mail = vi.hoisted(() => ({ send: vi.fn(async () => undefined) }));
vi.mock("../report/sendReportEmail", () => ({ sendReportEmail: mail.send, sendFailedText: "Could not send the email. Try again." }));
const { ReportEmailForm } = await import("../report/ReportEmailForm");

interface Field {
  /** Renders the view with text typed into the field, and answers the field and whether it acted. */
  open: () => { field: HTMLElement; acted: () => boolean };
}

const type = (field: HTMLElement, text: string) => fireEvent.change(field, { target: { value: text } });

const fields: Record<string, Field> = {
  "the poll composer's question": {
    open() {
      const lab = stubLab({ poll: { poll: null, busy: false, error: null } });
      render(<PollComposer lab={lab} />);
      type(screen.getByRole("textbox", { name: "Answer 1" }), "はい");
      type(screen.getByRole("textbox", { name: "Answer 2" }), "いいえ");
      const field = screen.getByLabelText("Question");
      type(field, "わかりましたか");
      return { field, acted: () => vi.mocked(lab.createPoll).mock.calls.length > 0 };
    },
  },
  "a poll composer's answer": {
    open() {
      const lab = stubLab({ poll: { poll: null, busy: false, error: null } });
      render(<PollComposer lab={lab} />);
      type(screen.getByLabelText("Question"), "わかりましたか");
      type(screen.getByRole("textbox", { name: "Answer 1" }), "はい");
      const field = screen.getByRole("textbox", { name: "Answer 2" });
      type(field, "いいえ");
      return { field, acted: () => vi.mocked(lab.createPoll).mock.calls.length > 0 };
    },
  },
  "the report e-mail address": {
    open() {
      render(<ReportEmailForm session={{ id: "class-1" }} />);
      const field = screen.getByRole("textbox", { name: "Email address" });
      type(field, "老师@school.edu");
      return { field, acted: () => mail.send.mock.calls.length > 0 };
    },
  },
  "the student's class code": {
    open() {
      render(<JoinPage />);
      const field = screen.getByLabelText("Class code");
      type(field, "ABC-234");
      return { field, acted: () => window.location.pathname !== "/join" };
    },
  },
  // Multi-line: Enter writes a new line there, composing or not, and only the button sends.
  "the student's question": {
    open() {
      const onAsk = vi.fn(async () => null);
      render(<AskBox disabled={false} onAsk={onAsk} />);
      const field = screen.getByLabelText("Ask a question");
      type(field, "为什么天是蓝的");
      return { field, acted: () => onAsk.mock.calls.length > 0 };
    },
  },
};

const actsOnPlainEnter: Record<string, boolean> = {
  "the poll composer's question": true,
  "a poll composer's answer": true,
  "the report e-mail address": true,
  "the student's class code": true,
  "the student's question": false,
};

/**
 * Presses Enter as an engine does: the page sees the key first, and unless the page cancels it, a
 * one-line field inside a form submits that form (the engines that do so for the Enter that
 * confirms a candidate are the ones this guards against).
 */
function pressEnter(field: HTMLElement, init: KeyboardEventInit & { keyCode?: number }) {
  const goesOn = fireEvent.keyDown(field, { key: "Enter", code: "Enter", ...init });
  if (goesOn && field instanceof HTMLInputElement && field.form) field.form.requestSubmit();
}

const presses: Array<[string, KeyboardEventInit & { keyCode?: number }, "composing" | "plain"]> = [
  ["while composing", { isComposing: true, keyCode: 229 }, "composing"],
  ["composing, without the key code", { isComposing: true, keyCode: 13 }, "composing"],
  ["with key code 229 after the composition ended", { isComposing: false, keyCode: 229 }, "composing"],
  ["plain", { isComposing: false, keyCode: 13 }, "plain"],
];

beforeEach(() => {
  window.history.replaceState(null, "", "/join");
  mail.send.mockClear();
  localStorage.clear();
});

describe("Enter in a field that acts on it", () => {
  const cases = Object.keys(fields).flatMap((name) => presses.map(([how, init, kind]) => [name, how, init, kind] as const));
  it.each(cases)("%s, Enter %s", async (name, _how, init, kind) => {
    const { field, acted } = fields[name].open();
    await act(async () => pressEnter(field, init));
    expect(acted()).toBe(kind === "plain" && actsOnPlainEnter[name]);
  });
});
