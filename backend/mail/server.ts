// tv-mail: the report e-mail service of the local backend. It listens on loopback only; the gateway
// hands it POST /api/send-report from the student origin.
//
//   node build/mail/tv-mail.mjs --listen 127.0.0.1:<port> --backend-url http://127.0.0.1:<api port> \
//        --publishable-key <key> [--settings <data>/mail.json]
import { createServer } from "node:http";
import { classLoader } from "./backend";
import { reportMailHandler } from "./service";
import { readRelaySettings } from "./settings";
import { sendThroughRelay } from "./smtp";

function option(args: string[], name: string): string | undefined {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : undefined;
}

function fail(message: string): never {
  console.error(`tv-mail: ${message}`);
  process.exit(2);
}

const args = process.argv.slice(2);
const listen = option(args, "--listen") ?? fail("--listen 127.0.0.1:<port> is required");
const backendUrl = option(args, "--backend-url") ?? fail("--backend-url is required");
const publishableKey = option(args, "--publishable-key") ?? fail("--publishable-key is required");
const settingsPath = option(args, "--settings") ?? null;
const match = /^(127\.\d+\.\d+\.\d+|localhost|\[::1\]):(\d{1,5})$/.exec(listen);
if (!match) fail(`--listen takes a loopback host:port, got ${listen}`);
const host = match[1].replace(/^\[|\]$/g, "");
const port = Number(match[2]);

const log = (line: string) => console.error(`${new Date().toISOString()} tv-mail: ${line}`);
const server = createServer(
  reportMailHandler({
    relay: () => readRelaySettings(settingsPath),
    loadClass: classLoader(backendUrl, publishableKey),
    send: sendThroughRelay,
    log,
    // Inside the gateway's 60 s wait (backend/gateway/src/mail_proxy.cpp), with room to answer.
    answerWithinMs: 50_000,
  }),
);
server.requestTimeout = 90_000;
server.listen(port, host, () => log(`listening on http://${listen}`));
server.on("error", (err) => fail(`cannot listen on ${listen}: ${err.message}`));
for (const signal of ["SIGTERM", "SIGINT"] as const) {
  process.on(signal, () => {
    server.close(() => process.exit(0));
    // Requests still sending get a few seconds, then the process ends regardless.
    setTimeout(() => process.exit(0), 5_000).unref();
  });
}
