import { describe, expect, it, vi } from "vitest";

const createClient = vi.hoisted(() => vi.fn(() => ({ fake: true })));
vi.mock("@supabase/supabase-js", () => ({ createClient }));

describe("backendClient", () => {
  it("is one client on the build settings with the persisted sign-in under the app's storage key", async () => {
    const { backendClient, studentWebUrl } = await import("./backendClient");
    const { buildSettings } = await import("./settings");
    expect(createClient).toHaveBeenCalledTimes(1);
    expect(createClient).toHaveBeenCalledWith(buildSettings.supabaseUrl, buildSettings.key, {
      auth: {
        persistSession: true,
        autoRefreshToken: true,
        detectSessionInUrl: false,
        storageKey: "ltpzxbwe-msciqmjlcj",
      },
      global: { fetch: expect.any(Function) },
    });
    expect(backendClient).toEqual({ fake: true });
    expect(studentWebUrl).toBe(buildSettings.studentUrl);
    expect(buildSettings.supabaseUrl).toMatch(/^http:\/\/127\.0\.0\.1:\d+$/);
  });
});
