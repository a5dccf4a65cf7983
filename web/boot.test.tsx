import { act, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { boot, type BootEnvironment } from "./boot";
import type { BuildSettings } from "./lib/settings";

const good: BuildSettings = {
  supabaseUrl: "https://abc.example.co",
  key: "sb_publishable_ABCDEFGHIJKLMNOPQRSTUVWXYZ01234",
  studentUrl: "https://students.example.org",
  expectedSupabaseUrl: "https://abc.example.co",
  expectedStudentUrl: "https://students.example.org",
};

function marker(name: string) {
  return { default: () => <div data-testid="root-component">{name}</div> };
}

function environment(overrides: Partial<BootEnvironment> = {}) {
  const env = {
    document,
    isNativeShell: false,
    windowLabel: vi.fn(() => "control"),
    settings: good,
    loadWebShell: vi.fn(async () => marker("WebShell")),
    loadOverlayApp: vi.fn(async () => marker("OverlayApp")),
    loadControlApp: vi.fn(async () => marker("ControlApp")),
    ...overrides,
  };
  return env;
}

beforeEach(() => {
  document.body.innerHTML = '<div id="root"></div>';
  document.documentElement.className = "";
});

afterEach(() => {
  document.body.innerHTML = "";
  document.documentElement.className = "";
});

async function settle(outcome: ReturnType<typeof boot>) {
  await act(async () => {
    if (outcome.kind === "root") await outcome.loaded;
  });
}

describe("boot", () => {
  it("stops with an error when the mount element is missing", () => {
    document.body.innerHTML = "";
    expect(() => boot(environment())).toThrow("#root not found");
  });

  it("shows the blocked screen with the guard's reason and loads no root", async () => {
    const env = environment({ settings: { ...good, studentUrl: "https://elsewhere.example" } });
    const outcome = boot(env);
    await settle(outcome);

    const title = screen.getByText("App blocked: unsafe configuration");
    expect(title).toHaveClass("font-semibold", "text-rose-700");
    const reason = screen.getByText("The QR code may point only to the prototypes student site.");
    expect(reason).toHaveClass("mt-2", "text-sm", "text-zinc-600");
    expect(title.parentElement?.parentElement).toHaveClass("grid", "h-full", "place-items-center", "p-8", "text-center");
    expect(env.loadWebShell).not.toHaveBeenCalled();
    expect(env.loadControlApp).not.toHaveBeenCalled();
    expect(env.loadOverlayApp).not.toHaveBeenCalled();
  });

  it("renders nothing in the overlay window when blocked, but still marks the page", async () => {
    const env = environment({ isNativeShell: true, windowLabel: () => "overlay", settings: { ...good, key: "" } });
    const outcome = boot(env);
    await settle(outcome);

    expect(outcome).toMatchObject({ kind: "blocked", rendered: false });
    expect(document.getElementById("root")).toBeEmptyDOMElement();
    expect(document.documentElement).toHaveClass("overlay");
    expect(env.loadOverlayApp).not.toHaveBeenCalled();
  });

  it.each([
    ["a browser tab", false, "overlay", "WebShell"],
    ["the overlay window", true, "overlay", "OverlayApp"],
    ["the control window", true, "control", "ControlApp"],
    ["any other shell window", true, "Overlay", "ControlApp"],
  ])("hands %s to %s", async (_name, native, label, root) => {
    const env = environment({ isNativeShell: native, windowLabel: vi.fn(() => label) });
    const outcome = boot(env);
    await settle(outcome);

    expect(screen.getByTestId("root-component")).toHaveTextContent(root);
    expect(document.documentElement.classList.contains("overlay")).toBe(root === "OverlayApp");
    const loads = [env.loadWebShell, env.loadOverlayApp, env.loadControlApp].filter((f) => vi.mocked(f).mock.calls.length > 0);
    expect(loads).toHaveLength(1);
    if (!native) expect(env.windowLabel).not.toHaveBeenCalled();
  });

  it("leaves the page empty when the root module fails to load", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const env = environment({ loadWebShell: vi.fn(async () => Promise.reject(new Error("chunk missing"))) });
    const outcome = boot(env);
    await settle(outcome);

    expect(outcome.kind === "root" && (await outcome.loaded)).toBe(false);
    expect(document.getElementById("root")).toBeEmptyDOMElement();
    error.mockRestore();
  });
});
