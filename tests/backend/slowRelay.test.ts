// The slow-start benchmark's relay (bench/slow-relay.mjs): a relay that reorders, drops or cuts off
// bytes would make the benchmark's figures lie without anything failing, so these run it as the
// benchmark does, as a child process on loopback, in front of a small TCP server.

import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import net from "node:net";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

const relayScript = fileURLToPath(new URL("../../bench/slow-relay.mjs", import.meta.url));
const maxDelay = 30;

async function freePort(): Promise<number> {
  const probe = net.createServer();
  await new Promise<void>((done) => probe.listen(0, "127.0.0.1", done));
  const { port } = probe.address() as net.AddressInfo;
  await new Promise((done) => probe.close(done));
  return port;
}

type Relay = { child: ChildProcess; port: number; exited: Promise<number | null> };

// Another process may take the free port between the look and the relay's listen; a few tries.
async function startRelay(target: number): Promise<Relay> {
  let output = "";
  for (let attempt = 0; attempt < 3; attempt++) {
    const port = await freePort();
    const child = spawn(process.execPath, [relayScript, String(port), String(target), String(maxDelay)], {
      stdio: ["ignore", "pipe", "pipe"],
    });
    const exited = new Promise<number | null>((done) => child.once("exit", (code) => done(code)));
    output = "";
    const up = await new Promise<boolean>((done) => {
      const timer = setTimeout(() => done(false), 10_000);
      child.stdout!.on("data", (chunk) => {
        output += chunk;
        if (output.includes("relay up")) {
          clearTimeout(timer);
          done(true);
        }
      });
      child.stderr!.on("data", (chunk) => (output += chunk));
      void exited.then(() => {
        clearTimeout(timer);
        done(false);
      });
    });
    if (up) return { child, port, exited };
    child.kill("SIGKILL");
    await exited;
  }
  throw new Error(`the relay did not come up: ${output}`);
}

async function stopRelay(relay: Relay): Promise<number | null> {
  if (relay.child.exitCode === null && relay.child.signalCode === null) relay.child.kill("SIGTERM");
  const stuck = setTimeout(() => relay.child.kill("SIGKILL"), 5_000);
  const code = await relay.exited;
  clearTimeout(stuck);
  return code;
}

/** What a socket received until its peer's end, or the reason it stopped early. */
function readToEnd(socket: net.Socket, what: string, limitMs = 15_000): Promise<Buffer> {
  return new Promise((done, fail) => {
    const chunks: Buffer[] = [];
    const timer = setTimeout(() => fail(new Error(`${what}: no end within ${limitMs} ms`)), limitMs);
    socket.on("data", (chunk: Buffer) => chunks.push(chunk));
    socket.once("end", () => {
      clearTimeout(timer);
      done(Buffer.concat(chunks));
    });
    socket.once("error", (error) => {
      clearTimeout(timer);
      fail(new Error(`${what}: ${error.message}`));
    });
    socket.once("close", () => {
      clearTimeout(timer);
      fail(new Error(`${what}: closed without an end`));
    });
  });
}

/** Whether the relay ended or closed this connection within the limit (it may also reset it). */
function cutOff(socket: net.Socket, limitMs = 10_000): Promise<boolean> {
  return new Promise((done) => {
    const timer = setTimeout(() => done(false), limitMs);
    const over = () => {
      clearTimeout(timer);
      done(true);
    };
    socket.once("end", over);
    socket.once("close", over);
    socket.once("error", over);
  });
}

function connect(port: number): Promise<net.Socket> {
  return new Promise((done, fail) => {
    const socket = net.connect({ host: "127.0.0.1", port, allowHalfOpen: true }, () => done(socket));
    socket.once("error", fail);
  });
}

describe("the slow relay", () => {
  // Each test sets what the server does with a connection that reaches it through the relay.
  let onServerConnection: (socket: net.Socket) => void = (socket) => socket.destroy();
  let server: net.Server;
  const accepted = new Set<net.Socket>();
  let relay: Relay;

  beforeAll(async () => {
    server = net.createServer({ allowHalfOpen: true }, (socket) => {
      accepted.add(socket);
      socket.once("close", () => accepted.delete(socket));
      onServerConnection(socket);
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    relay = await startRelay((server.address() as net.AddressInfo).port);
  }, 40_000);

  afterAll(async () => {
    if (relay) await stopRelay(relay);
    for (const socket of accepted) socket.destroy();
    await new Promise((done) => server?.close(done));
  });

  it("passes every byte both ways, in order, and the client's end after them", { timeout: 30_000 }, async () => {
    let serverGot: Promise<Buffer> = Promise.reject(new Error("the server saw no connection"));
    serverGot.catch(() => {});
    onServerConnection = (socket) => {
      // Echo each chunk as it comes; the echo ends when the client's end arrives.
      serverGot = readToEnd(socket, "server");
      socket.pipe(socket);
    };
    const client = await connect(relay.port);
    const clientGot = readToEnd(client, "client");

    // Numbered pieces of different sizes, a few ms apart so that many are held at once, and one of
    // 1 MB that reaches the relay as many chunks.
    const pieces: Buffer[] = [];
    for (let i = 0; i < 40; i++) {
      const piece = i === 20 ? Buffer.alloc(1 << 20, "m") : Buffer.from(`<${i}:${"x".repeat(i * 37)}>`);
      pieces.push(piece);
      client.write(piece);
      await sleep(i % 3);
    }
    client.end();
    const sent = Buffer.concat(pieces);

    const [atServer, atClient] = await Promise.all([serverGot, clientGot]);
    expect(atServer.length).toBe(sent.length);
    expect(atServer.equals(sent)).toBe(true);
    expect(atClient.length).toBe(sent.length);
    expect(atClient.equals(sent)).toBe(true);
  });

  it("delivers an answer the server closes right after, in full, to a client still sending, and what the client sends after it to the server", { timeout: 30_000 }, async () => {
    const answer = ["HTTP/1.1 200 OK\r\n", "Connection: close\r\n", "Content-Length: 12\r\n\r\n", "hello", " class!"];
    const afterTheEnd = ["one line more\r\n", "and the client's own end"];
    // Per connection: what the server heard after its own end, up to the client's end.
    const heardAfterItsEnd: Array<Promise<string>> = [];
    onServerConnection = (socket) => {
      let head = "";
      let later: string | null = null;
      heardAfterItsEnd.push(readToEnd(socket, "server").then(() => later ?? "(the server never answered)"));
      socket.on("data", (chunk: Buffer) => {
        if (later !== null) {
          later += chunk.toString("latin1");
          return;
        }
        head += chunk.toString("latin1");
        if (!head.includes("\r\n\r\n")) return;
        // Every piece is still held by the relay when the server's end reaches it.
        for (const piece of answer) socket.write(piece);
        socket.end();
        later = "";
      });
    };
    // Several connections at once: each must get its whole answer, whichever comes first.
    const clients: net.Socket[] = [];
    const answers = await Promise.all(
      Array.from({ length: 5 }, async () => {
        const client = await connect(relay.port);
        clients.push(client);
        const got = readToEnd(client, "client");
        for (const piece of ["GET /auth/v1/health HTTP/1.1\r\n", "Host: 127.0.0.1\r\n", "Connection: close\r\n", "\r\n"]) {
          client.write(piece);
          await sleep(1);
        }
        // Only the server's end ends the answer; the client's side is still open then.
        const text = (await got).toString("latin1");
        // A half-close: the client still sends, and its bytes and then its end reach the server.
        for (const piece of afterTheEnd) {
          client.write(piece);
          await sleep(1);
        }
        client.end();
        return text;
      }),
    );
    for (const text of answers) expect(text).toBe(answer.join(""));
    try {
      expect(await Promise.all(heardAfterItsEnd)).toEqual(answers.map(() => afterTheEnd.join("")));
    } finally {
      for (const client of clients) client.destroy();
    }
  });

  it("closes the client's connection when the target refuses it", { timeout: 20_000 }, async () => {
    const nobody = await freePort();
    const lonely = await startRelay(nobody);
    try {
      const client = await connect(lonely.port);
      let got = 0;
      client.on("data", (chunk: Buffer) => (got += chunk.length));
      client.on("error", () => {}); // a reset is as good an end as any here
      const over = cutOff(client);
      client.write("anyone there?");
      expect(await over).toBe(true);
      expect(got).toBe(0);
      client.destroy();
    } finally {
      await stopRelay(lonely);
    }
  });

  it("exits with 0 on SIGTERM, even with a connection open", { timeout: 20_000 }, async () => {
    onServerConnection = () => {}; // holds the connection open, answers nothing
    const own = await startRelay((server.address() as net.AddressInfo).port);
    const client = await connect(own.port);
    client.on("error", () => {});
    const over = cutOff(client);
    client.write("still here");
    await sleep(50);
    expect(await stopRelay(own)).toBe(0);
    expect(await over).toBe(true);
    client.destroy();
  });

  it.each([
    { case: "no arguments", args: [] },
    { case: "two arguments", args: ["4000", "4001"] },
    { case: "four arguments", args: ["4000", "4001", "30", "1"] },
    { case: "port 0", args: ["0", "4001", "30"] },
    { case: "a port above 65535", args: ["4000", "65536", "30"] },
    { case: "a fraction", args: ["4000.5", "4001", "30"] },
    { case: "a word", args: ["4000", "gateway", "30"] },
    { case: "a negative delay", args: ["4000", "4001", "-1"] },
    { case: "an exponent", args: ["4000", "4001", "3e1"] },
    { case: "an empty delay", args: ["4000", "4001", ""] },
    { case: "the same port twice", args: ["4000", "4000", "30"] },
  ])("refuses $case with exit code 2 and its usage", ({ args }) => {
    const run = spawnSync(process.execPath, [relayScript, ...args], { encoding: "utf8", timeout: 10_000 });
    expect(run.status).toBe(2);
    expect(run.stderr).toContain("usage: node bench/slow-relay.mjs <listen port> <target port> <max ms>");
    expect(run.stdout).not.toContain("relay up");
  });
});
