import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { QuestionRow } from "../lib/types";
import { reportFileName } from "./buildReportPdf";
import { question, session } from "./testing/fixtures";

const shell = vi.hoisted(() => ({ native: true, invoke: vi.fn() }));

vi.mock("../lib/shell", () => ({
  get isNativeShell() {
    return shell.native;
  },
  invoke: (...args: unknown[]) => shell.invoke(...args),
}));

const { ReportButton } = await import("./ReportButton");

const failureNote = "Could not create the report. Check the connection and try again.";
const ended = session();
let consoleError: ReturnType<typeof vi.spyOn>;

function lab(rows: QuestionRow[] | Error = [question({ votes_count: 2 }), question({ status: "hidden" })]) {
  return { loadQuestions: vi.fn(async () => (rows instanceof Error ? Promise.reject(rows) : rows)) };
}

beforeEach(() => {
  shell.native = true;
  shell.invoke.mockReset();
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const button = () => screen.getByRole("button");

describe("ReportButton in the desktop shell", () => {
  it("loads the class, saves its PDF and names the saved file", async () => {
    let answer!: (path: string) => void;
    shell.invoke.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    const classLab = lab();
    const { container } = render(<ReportButton lab={classLab} session={ended} big />);
    expect(container.firstElementChild).toHaveClass("tv-report");
    expect(button()).toHaveTextContent("Download PDF report");
    expect(button()).toHaveClass("tv-ac-btn", "is-primary");
    expect(button()).toHaveAttribute("type", "button");

    fireEvent.click(button());
    expect(button()).toHaveTextContent("Preparing…");
    expect(button()).toBeDisabled();
    await waitFor(() => expect(shell.invoke).toHaveBeenCalledTimes(1));
    fireEvent.click(button());
    expect(classLab.loadQuestions).toHaveBeenCalledTimes(1);
    expect(classLab.loadQuestions).toHaveBeenCalledWith(ended.id);

    const [command, args] = shell.invoke.mock.calls[0] as [string, { fileName: string; bytes: number[] }];
    expect(command).toBe("save_report");
    expect(args.fileName).toBe(reportFileName(ended));
    expect(Array.isArray(args.bytes)).toBe(true);
    expect(String.fromCharCode(...args.bytes.slice(0, 5))).toBe("%PDF-");
    expect(args.bytes.every((b) => Number.isInteger(b) && b >= 0 && b <= 255)).toBe(true);

    answer(`/home/teacher/Downloads/${reportFileName(ended)} (2).pdf`);
    await screen.findByText(`Saved in Downloads: ${reportFileName(ended)} (2).pdf`);
    expect(button()).toHaveTextContent("Saved ✓");
    expect(button()).toBeEnabled();
  });

  it("names the file after the last separator of a Windows path too", async () => {
    shell.invoke.mockResolvedValue("C:\\Users\\t\\Downloads\\Report.pdf");
    render(<ReportButton lab={lab()} session={ended} big />);
    fireEvent.click(button());
    await screen.findByText("Saved in Downloads: Report.pdf");
  });

  it.each([
    ["the questions cannot be loaded", lab(new Error("No connection. Check your network.")), null],
    ["the shell refuses the file", lab(), new Error("Permission denied: /home/teacher/Downloads/secret-token.pdf")],
  ])("when %s, offers another try and keeps the reason for the console", async (_name, classLab, refusal) => {
    if (refusal) shell.invoke.mockRejectedValue(refusal);
    render(<ReportButton lab={classLab} session={ended} big />);
    fireEvent.click(button());
    const note = await screen.findByText(failureNote);
    expect(note).toHaveClass("tv-ac-note", "is-error");
    expect(button()).toHaveTextContent("Try again");
    expect(consoleError).toHaveBeenCalledWith("[report]", expect.any(Error));
    expect(document.body.textContent).not.toMatch(/Downloads\/|token|network/);

    shell.invoke.mockResolvedValue("/home/teacher/Downloads/Again.pdf");
    classLab.loadQuestions.mockResolvedValue([]);
    fireEvent.click(button());
    await screen.findByText("Saved in Downloads: Again.pdf");
    expect(classLab.loadQuestions).toHaveBeenCalledTimes(2);
  });

  it("in its small form reads PDF and never shows a note", async () => {
    shell.invoke.mockRejectedValueOnce(new Error("invalid report size")).mockResolvedValueOnce("/d/Downloads/x.pdf");
    const { container } = render(<ReportButton lab={lab()} session={ended} />);
    expect(button()).toHaveTextContent("PDF");
    expect(button()).toHaveClass("tv-ac-small");
    fireEvent.click(button());
    await waitFor(() => expect(button()).toHaveTextContent("Try again"));
    expect(container.querySelector(".tv-ac-note")).toBeNull();
    fireEvent.click(button());
    await waitFor(() => expect(button()).toHaveTextContent("Saved ✓"));
    expect(container.querySelector(".tv-ac-note")).toBeNull();
  });
});

describe("ReportButton in a browser", () => {
  it("downloads the PDF under the report's name and points to the Downloads folder", async () => {
    shell.native = false;
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    const created: Blob[] = [];
    URL.createObjectURL = vi.fn((blob: Blob) => {
      created.push(blob);
      return "blob:report-1";
    });
    URL.revokeObjectURL = vi.fn();
    const clicked: HTMLAnchorElement[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      expect(this.isConnected).toBe(true);
      clicked.push(this);
    });
    try {
      render(<ReportButton lab={lab()} session={ended} big />);
      fireEvent.click(button());
      // Only promises stand between the click and the download; fake time must not move meanwhile.
      for (let i = 0; i < 20 && !screen.queryByText("Saved in your Downloads folder."); i++) await act(async () => {});
      expect(screen.getByText("Saved in your Downloads folder.")).toHaveClass("tv-ac-note");
      expect(shell.invoke).not.toHaveBeenCalled();
      expect(clicked).toHaveLength(1);
      expect(clicked[0].download).toBe(`${reportFileName(ended)}.pdf`);
      expect(clicked[0].href).toBe("blob:report-1");
      expect(clicked[0].isConnected).toBe(false);
      expect(created[0].type).toBe("application/pdf");
      expect(created[0].size).toBeGreaterThan(1000);

      vi.advanceTimersByTime(9_999);
      expect(URL.revokeObjectURL).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:report-1");
    } finally {
      vi.useRealTimers();
    }
  });
});
