import type { ComponentType } from "react";
import { createRoot } from "react-dom/client";
import { checkConfig, type GuardResult } from "./lib/configGuard";
import { buildSettings, type BuildSettings } from "./lib/settings";
import { currentWindow, isNativeShell } from "./lib/shell";

type RootModule = { default: ComponentType };

export interface BootEnvironment {
  document: Document;
  isNativeShell: boolean;
  /** Consulted only inside the shell. */
  windowLabel: () => string;
  settings: Readonly<BuildSettings>;
  loadWebShell: () => Promise<RootModule>;
  loadOverlayApp: () => Promise<RootModule>;
  loadControlApp: () => Promise<RootModule>;
}

export const defaultBootEnvironment: BootEnvironment = {
  document: typeof document === "undefined" ? (undefined as unknown as Document) : document,
  isNativeShell,
  windowLabel: () => currentWindow().label,
  settings: buildSettings,
  loadWebShell: () => import("./screens/WebShell"),
  loadOverlayApp: () => import("./presenter/OverlayApp"),
  loadControlApp: () => import("./screens/ControlApp"),
};

export function BlockedScreen({ reason }: { reason: string }) {
  return (
    <div className="grid h-full place-items-center p-8 text-center">
      <div>
        <p className="font-semibold text-rose-700">App blocked: unsafe configuration</p>
        <p className="mt-2 text-sm text-zinc-600">{reason}</p>
      </div>
    </div>
  );
}

export type BootOutcome =
  | { kind: "blocked"; result: Extract<GuardResult, { ok: false }>; rendered: boolean }
  | { kind: "root"; root: "WebShell" | "OverlayApp" | "ControlApp"; loaded: Promise<boolean> };

/**
 * Checks the build settings before anything else loads, then hands the page to exactly one root.
 * A failed check loads nothing more, so no connection to any backend is ever opened.
 */
export function boot(env: BootEnvironment = defaultBootEnvironment): BootOutcome {
  const mount = env.document.getElementById("root");
  if (!mount) throw new Error("#root not found");
  const root = createRoot(mount);

  const overlay = env.isNativeShell && env.windowLabel() === "overlay";
  if (overlay) env.document.documentElement.classList.add("overlay");

  const { settings } = env;
  const result = checkConfig(
    { supabaseUrl: settings.supabaseUrl, key: settings.key, studentUrl: settings.studentUrl },
    { supabaseUrl: settings.expectedSupabaseUrl, studentUrl: settings.expectedStudentUrl },
  );
  if (!result.ok) {
    // Nothing here ever shows the overlay window, so it stays out of sight.
    if (!overlay) root.render(<BlockedScreen reason={result.reason} />);
    return { kind: "blocked", result, rendered: !overlay };
  }

  const [name, load] = !env.isNativeShell
    ? (["WebShell", env.loadWebShell] as const)
    : overlay
      ? (["OverlayApp", env.loadOverlayApp] as const)
      : (["ControlApp", env.loadControlApp] as const);
  const loaded = load().then(
    ({ default: Root }) => {
      root.render(<Root />);
      return true;
    },
    (err: unknown) => {
      // The page stays empty; there is no retry.
      console.error(`Could not load ${name}:`, err);
      return false;
    },
  );
  return { kind: "root", root: name, loaded };
}
