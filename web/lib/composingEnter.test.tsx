// Every field that acts on Enter or Escape, pressed with the key that ends an input method's
// composition and with a plain press of it.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { AskBox } from "../../backend/student/AskBox";
import { JoinPage } from "../../backend/student/JoinPage";
import { PollComposer } from "../screens/PollComposer";
import { PollDialog } from "../screens/PollDialog";
import { stubLab } from "../screens/testing/stubLab";

const mail = vi.hoisted(() => ({ send: vi.fn(async () => undefined) }));
vi.mock("../report/sendReportEmail", () => ({ sendReportEmail: mail.send, sendFailedText: "Could not send the email. Try again." }));
const { ReportEmailForm } = await import("../report/ReportEmailForm");

interface Field {
  /** The key the view acts on. */
  key: "Enter" | "Escape";
  /** Whether a plain press of that key in the field makes the view act. */
  actsOnPlainKey: boolean;
  /** Renders the view with text typed into the field, and answers the field and whether it acted. */
  open: () => { field: HTMLElement; acted: () => boolean };
}

const type = (field: HTMLElement, text: string) => fireEvent.change(field, { target: { value: text } });

const fields: Record<string, Field> = {
  "the poll composer's question": {
    key: "Enter",
    actsOnPlainKey: true,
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
    key: "Enter",
    actsOnPlainKey: true,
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
    key: "Enter",
    actsOnPlainKey: true,
    open() {
      render(<ReportEmailForm session={{ id: "class-1" }} />);
      const field = screen.getByRole("textbox", { name: "Email address" });
      type(field, "老师@school.edu");
      return { field, acted: () => mail.send.mock.calls.length > 0 };
    },
  },
  "the student's class code": {
    key: "Enter",
    actsOnPlainKey: true,
    open() {
      render(<JoinPage />);
      const field = screen.getByLabelText("Class code");
      type(field, "ABC-234");
      return { field, acted: () => window.location.pathname !== "/join" };
    },
  },
  // Multi-line: Enter writes a new line there, composing or not, and only the button sends.
  "the student's question": {
    key: "Enter",
    actsOnPlainKey: false,
    open() {
      const onAsk = vi.fn(async () => null);
      render(<AskBox disabled={false} onAsk={onAsk} />);
      const field = screen.getByLabelText("Ask a question");
      type(field, "为什么天是蓝的");
      return { field, acted: () => onAsk.mock.calls.length > 0 };
    },
  },
  // Escape closes the browser variant's poll dialog and drops what was typed in it.
  "the poll dialog's question": {
    key: "Escape",
    actsOnPlainKey: true,
    open() {
      const onClose = vi.fn();
      render(<PollDialog lab={stubLab({ poll: { poll: null, busy: false, error: null } })} onClose={onClose} />);
      const field = screen.getByLabelText("Question");
      type(field, "わかりましたか");
      return { field, acted: () => onClose.mock.calls.length > 0 };
    },
  },
};

/**
 * Presses a key as an engine does: the page sees the key first, and unless the page cancels it, an
 * Enter in a one-line field inside a form submits that form (the engines that do so for the Enter
 * that confirms a candidate are the ones this guards against).
 */
function press(field: HTMLElement, key: Field["key"], init: KeyboardEventInit & { keyCode?: number }) {
  const goesOn = fireEvent.keyDown(field, { key, code: key, ...init });
  if (key === "Enter" && goesOn && field instanceof HTMLInputElement && field.form) field.form.requestSubmit();
}

const presses: Array<[string, KeyboardEventInit & { keyCode?: number }, "composing" | "plain"]> = [
  ["while composing", { isComposing: true, keyCode: 229 }, "composing"],
  ["composing, without the key code", { isComposing: true }, "composing"],
  ["with key code 229 after the composition ended", { isComposing: false, keyCode: 229 }, "composing"],
  ["plain", { isComposing: false }, "plain"],
];

beforeEach(() => {
  window.history.replaceState(null, "", "/join");
  mail.send.mockClear();
  localStorage.clear();
});

const keyCodes: Record<Field["key"], number> = { Enter: 13, Escape: 27 };

describe("Enter or Escape in a field that acts on it", () => {
  const cases = Object.entries(fields).flatMap(([name, { key }]) => presses.map(([how, init, kind]) => [name, key, how, init, kind] as const));
  it.each(cases)("%s, %s %s", async (name, key, _how, init, kind) => {
    const { field, acted } = fields[name].open();
    await act(async () => press(field, key, { keyCode: keyCodes[key], ...init }));
    expect(acted()).toBe(kind === "plain" && fields[name].actsOnPlainKey);
  });
});
