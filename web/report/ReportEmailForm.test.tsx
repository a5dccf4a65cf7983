import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startEmailStandIn, type EmailStandIn } from "./testing/emailStandIn";

const backend = vi.hoisted(() => ({ origin: "" }));

vi.mock("../lib/backendClient", () => ({
  backendClient: { auth: { getSession: async () => ({ data: { session: { access_token: "tok" } }, error: null }) } },
  get studentWebUrl() {
    return backend.origin;
  },
}));

const { ReportEmailForm } = await import("./ReportEmailForm");

const storageKey = "ltpzxbwe-msciqmjlcj.report-email";
const hint = "To send to more people, separate the addresses with a comma.";
let standIn: EmailStandIn;

beforeAll(async () => {
  standIn = await startEmailStandIn();
  backend.origin = standIn.origin;
});
afterAll(() => standIn.close());
beforeEach(() => {
  standIn.requests.length = 0;
  standIn.reply = { status: 200 };
  localStorage.clear();
});
afterEach(() => vi.restoreAllMocks());

const field = () => screen.getByRole("textbox", { name: "Email address" }) as HTMLInputElement;
const sendButton = () => screen.getByRole("button");
const type = (text: string) => fireEvent.change(field(), { target: { value: text } });
const submit = () => fireEvent.submit(field().form!);

describe("ReportEmailForm", () => {
  it("sends the trimmed address, says where it went and remembers it", async () => {
    const { container } = render(<ReportEmailForm session={{ id: "class-1" }} />);
    expect(container.firstElementChild).toHaveClass("tv-email");
    expect(screen.getByText(hint)).toHaveClass("tv-ac-note");
    type("  a@school.edu, b@school.edu  ");
    fireEvent.click(sendButton());
    expect(sendButton()).toHaveTextContent("Sending…");
    expect(sendButton()).toBeDisabled();
    expect(screen.queryByText(hint)).toBeNull();

    await screen.findByText("Report sent to a@school.edu, b@school.edu.");
    expect(JSON.parse(standIn.requests[0].body).to).toBe("a@school.edu, b@school.edu");
    expect(localStorage.getItem(storageKey)).toBe("a@school.edu, b@school.edu");
    expect(sendButton()).toHaveTextContent("Send");
    expect(field().value).toBe("  a@school.edu, b@school.edu  ");
  });

  it("shows a refusal in the error style and keeps the text and the stored address", async () => {
    localStorage.setItem(storageKey, "old@school.edu");
    standIn.reply = { status: 400, body: '{"error":"too_many_recipients"}' };
    render(<ReportEmailForm session={{ id: "class-1" }} />);
    expect(field().value).toBe("old@school.edu");
    type("a@x.edu,b@x.edu,c@x.edu,d@x.edu");
    submit();
    const note = await screen.findByText("You can send to up to 3 addresses at a time.");
    expect(note).toHaveClass("tv-ac-note", "is-error");
    expect(field().value).toBe("a@x.edu,b@x.edu,c@x.edu,d@x.edu");
    expect(localStorage.getItem(storageKey)).toBe("old@school.edu");
  });

  it("does nothing with an address of white space only", () => {
    render(<ReportEmailForm session={{ id: "class-1" }} />);
    type("   \t ");
    expect(sendButton()).toBeDisabled();
    submit();
    expect(sendButton()).toHaveTextContent("Send");
    expect(screen.getByText(hint)).toBeInTheDocument();
    expect(standIn.requests).toHaveLength(0);
  });

  it("lets the hint back when typing after a result, but not while sending", async () => {
    standIn.reply = { status: 404, body: '{"error":"not_found"}' };
    render(<ReportEmailForm session={{ id: "class-1" }} />);
    type("a@school.edu");
    const release = standIn.hold();
    submit();
    await waitFor(() => expect(standIn.requests).toHaveLength(1));
    type("a@school.ed");
    expect(field().value).toBe("a@school.ed");
    expect(sendButton()).toHaveTextContent("Sending…");
    release();
    await screen.findByText("This class is no longer available.");
    type("a@school.edu");
    expect(screen.queryByText("This class is no longer available.")).toBeNull();
    expect(screen.getByText(hint)).toBeInTheDocument();
  });

  it("sends once however often it is submitted while sending", async () => {
    render(<ReportEmailForm session={{ id: "class-1" }} />);
    type("a@school.edu");
    const release = standIn.hold();
    submit();
    submit();
    await waitFor(() => expect(standIn.requests).toHaveLength(1));
    release();
    await screen.findByText("Report sent to a@school.edu.");
    expect(standIn.requests).toHaveLength(1);
  });

  it("in compact form shows results but never the hint, and takes the focus when asked", async () => {
    const { container } = render(<ReportEmailForm session={{ id: "class-1" }} compact autoFocus />);
    expect(container.firstElementChild).toHaveClass("tv-email", "is-compact");
    expect(field()).toHaveFocus();
    expect(container.querySelector(".tv-ac-note")).toBeNull();
    type("a@school.edu");
    submit();
    await screen.findByText("Report sent to a@school.edu.");
    type("b@school.edu");
    expect(container.querySelector(".tv-ac-note")).toBeNull();
  });

  it("describes its field for typing addresses", () => {
    render(<ReportEmailForm session={{ id: "class-1" }} />);
    const input = field();
    expect(input).toHaveAttribute("type", "text");
    expect(input).toHaveAttribute("inputmode", "email");
    expect(input).toHaveAttribute("autocomplete", "email");
    expect(input).toHaveAttribute("spellcheck", "false");
    expect(input).toHaveAttribute("maxlength", "320");
    expect(input.placeholder).toMatch(/^[^@\s]+@[^@\s]+\.[a-z]+$/);
    expect(input).not.toHaveFocus();
    expect(sendButton()).toHaveAttribute("type", "submit");
    expect(sendButton()).toHaveClass("tv-ac-small");
  });

  it("works without storage: starts empty and still reports the send", async () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("denied");
    });
    render(<ReportEmailForm session={{ id: "class-1" }} />);
    expect(field().value).toBe("");
    type("a@school.edu");
    await act(async () => submit());
    await screen.findByText("Report sent to a@school.edu.");
  });
});
