import { createServer, type AddressInfo, type Socket } from "node:net";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { closedOrigin, startEmailStandIn, type EmailStandIn } from "./testing/emailStandIn";

const backend = vi.hoisted(() => ({
  origin: "",
  getSession: (): Promise<unknown> => Promise.resolve({ data: { session: { access_token: "tok-123" } }, error: null }),
}));

vi.mock("../lib/backendClient", () => ({
  backendClient: { auth: { getSession: () => backend.getSession() } },
  get studentWebUrl() {
    return backend.origin;
  },
}));

const { reportMailBoundMs, sendReportEmail } = await import("./sendReportEmail");

/** How long the site itself waits for the mail service before it answers. */
const siteMailWaitMs = 60_000;

let standIn: EmailStandIn;
const signedIn = backend.getSession;

beforeAll(async () => {
  standIn = await startEmailStandIn();
});
afterAll(() => standIn.close());
beforeEach(() => {
  standIn.requests.length = 0;
  standIn.reply = { status: 200 };
  backend.origin = standIn.origin;
  backend.getSession = signedIn;
});

describe("sendReportEmail", () => {
  it("posts the class, the trimmed addresses and the machine's zone with the teacher's token", async () => {
    await sendReportEmail({ id: "5e55-0001" }, "  a@school.edu, b@school.edu \n");
    expect(standIn.requests).toHaveLength(1);
    const [request] = standIn.requests;
    expect(request.method).toBe("POST");
    expect(request.url).toBe("/api/send-report");
    expect(request.headers["content-type"]).toBe("application/json");
    expect(request.headers.authorization).toBe("Bearer tok-123");
    const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
    expect(request.body).toBe(JSON.stringify({ sessionId: "5e55-0001", to: "a@school.edu, b@school.edu", timeZone: zone }));
  });

  it.each([
    [200, "", undefined],
    [202, '{"error":"rate_limited"}', undefined],
    [204, undefined, undefined],
    [400, '{"error":"invalid_email"}', "Check the email address."],
    [400, '{"error":"too_many_recipients"}', "You can send to up to 3 addresses at a time."],
    [404, '{"error":"not_found"}', "This class is no longer available."],
    [429, '{"error":"rate_limited"}', "Too many emails in a short time. Try again in a few minutes."],
    [503, '{"error":"not_configured"}', "Sending by email is not available yet."],
    [400, '{"error":"INVALID_EMAIL"}', "Could not send the email. Try again."],
    [400, '{"error":"toString"}', "Could not send the email. Try again."],
    [401, '{"message":"no"}', "Could not send the email. Try again."],
    [500, "<html>Internal error</html>", "Could not send the email. Try again."],
    [500, "null", "Could not send the email. Try again."],
    [502, undefined, "Could not send the email. Try again."],
  ])("a reply %i with %s", async (status, body, failure) => {
    standIn.reply = { status, body, contentType: "application/json" };
    const sending = sendReportEmail({ id: "s" }, "a@school.edu");
    if (failure === undefined) await expect(sending).resolves.toBeUndefined();
    else await expect(sending).rejects.toThrow(new Error(failure));
  });

  it.each([
    ["no session", () => Promise.resolve({ data: { session: null }, error: null })],
    ["a session without a token", () => Promise.resolve({ data: { session: { access_token: "" } }, error: null })],
    ["a failing session read", () => Promise.reject(new Error("storage refused"))],
  ])("with %s fails as offline and sends nothing", async (_name, getSession) => {
    backend.getSession = getSession;
    await expect(sendReportEmail({ id: "s" }, "a@school.edu")).rejects.toThrow(
      new Error("You are offline. Check the connection and try again."),
    );
    expect(standIn.requests).toHaveLength(0);
  });

  it("fails with the unreachable text when nothing answers", async () => {
    backend.origin = await closedOrigin();
    await expect(sendReportEmail({ id: "s" }, "a@school.edu")).rejects.toThrow(
      new Error("Could not reach Tavrolin. Check the connection and try again."),
    );
  });

  it("gives up with the unreachable text when the site accepts the request and never answers", async () => {
    const sockets = new Set<Socket>();
    let connected!: () => void;
    const reached = new Promise<void>((resolve) => (connected = resolve));
    const silent = createServer((socket) => {
      sockets.add(socket);
      socket.on("data", () => undefined);
      connected();
    });
    await new Promise<void>((resolve) => silent.listen(0, "127.0.0.1", resolve));
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      backend.origin = `http://127.0.0.1:${(silent.address() as AddressInfo).port}`;
      let settled = false;
      const sending = sendReportEmail({ id: "s" }, "a@school.edu").finally(() => {
        settled = true;
      });
      const outcome = expect(sending).rejects.toThrow(new Error("Could not reach Tavrolin. Check the connection and try again."));
      // Awaited without touching the fake clock, so the times below count from the request's start.
      await reached;
      // Still waiting when the site's own wait for the mail service runs out (its answer is then on
      // its way): a form that gave up earlier would have settled by now, since its abort reaches the
      // request within a turn of the loop.
      await vi.advanceTimersByTimeAsync(siteMailWaitMs);
      await new Promise((done) => setImmediate(done));
      expect(settled, "the form gave up before the site's own wait for the mail service ran out").toBe(false);
      await vi.advanceTimersByTimeAsync(reportMailBoundMs - siteMailWaitMs);
      await vi.waitFor(() => expect(settled, "the form still waits after its own bound").toBe(true), { timeout: 10_000 });
      await outcome;
    } finally {
      vi.useRealTimers();
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => silent.close(resolve));
    }
  });
});
