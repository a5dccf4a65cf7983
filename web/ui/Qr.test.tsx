import { act, render, screen } from "@testing-library/react";
import QRCode from "qrcode";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Qr } from "./Qr";

afterEach(() => {
  vi.restoreAllMocks();
});

async function flush() {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
}

describe("Qr", () => {
  it("encodes the upper-cased link and labels it with the link as given", async () => {
    const spy = vi.spyOn(QRCode, "toString");
    render(<Qr value="http://127.0.0.1:54323/s/abc123" size={92} />);
    await flush();

    expect(spy).toHaveBeenCalledWith("HTTP://127.0.0.1:54323/S/ABC123", {
      type: "svg",
      errorCorrectionLevel: "L",
      margin: 0,
      color: { dark: "#0F172A", light: "#0000" },
    });
    const img = screen.getByRole("img", { name: "QR code for http://127.0.0.1:54323/s/abc123" });
    expect(img).toHaveStyle({ width: "92px", height: "92px" });
    const svg = img.querySelector("svg")!;
    expect(img.innerHTML).toMatch(/^<svg shape-rendering="crispEdges" width="100%" height="100%" xmlns=/);
    expect(svg.getAttribute("viewBox")).toMatch(/^0 0 (\d+) \1$/);
    // No background: only the dark modules are drawn.
    expect(svg.querySelectorAll("path")).toHaveLength(1);
    expect(svg.querySelector("path")!.getAttribute("stroke")).toBe("#0F172A");
  });

  it("applies quick changes in the order they started, ending with the latest value", async () => {
    const pending: Array<{ text: string; resolve: (svg: string) => void }> = [];
    vi.spyOn(QRCode, "toString").mockImplementation(((text: string) =>
      new Promise<string>((resolve) => pending.push({ text, resolve }))) as never);

    const { rerender } = render(<Qr value="a" size={100} />);
    rerender(<Qr value="b" size={100} />);
    expect(pending.map((p) => p.text)).toEqual(["A", "B"]);

    pending[1].resolve('<svg id="B"></svg>');
    await flush();
    // The later code waits for the earlier one, so the earlier can never land on top of it.
    expect(screen.getByRole("img").innerHTML).toBe("");

    pending[0].resolve('<svg id="A"></svg>');
    await flush();
    expect(screen.getByRole("img").querySelector("svg")!.id).toBe("B");
    expect(screen.getByRole("img")).toHaveAccessibleName("QR code for b");
  });

  it("keeps the last code when the value empties or the encoder refuses it", async () => {
    const { rerender } = render(<Qr value="https://s.example/s/ABC123" size={120} />);
    await flush();
    const first = screen.getByRole("img").innerHTML;
    expect(first).toContain("<svg");

    const spy = vi.spyOn(QRCode, "toString");
    rerender(<Qr value="" size={120} />);
    await flush();
    expect(spy).not.toHaveBeenCalled();
    expect(screen.getByRole("img").innerHTML).toBe(first);

    spy.mockRestore();
    rerender(<Qr value={"X".repeat(8000)} size={120} />);
    await flush();
    expect(screen.getByRole("img").innerHTML).toBe(first);
  });

  it("rescales without encoding again when only the size changes", async () => {
    const { rerender } = render(<Qr value="abc" size={92} />);
    await flush();
    const spy = vi.spyOn(QRCode, "toString");
    rerender(<Qr value="abc" size={568} />);
    await flush();
    expect(spy).not.toHaveBeenCalled();
    expect(screen.getByRole("img")).toHaveStyle({ width: "568px", height: "568px" });
  });
});
