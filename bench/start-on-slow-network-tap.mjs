// A pass-through TCP tap for bench/start-on-slow-network.sh: it sits between the slow relay and the
// gateway, forwards every byte at once and unchanged (half-closes included), and writes one JSON line
// per connection opened, per HTTP request line the gateway receives and per status line it answers,
// with the time in ms since the epoch. A connection is no longer parsed once it answers 101 (a
// realtime WebSocket). Chunks are read as they come, so a request whose first line is split across
// chunks goes unnoticed; the program writes each request's head in one piece.
//
//   node bench/start-on-slow-network-tap.mjs <listen port> <gateway port> <log file>
import net from "node:net";
import { createWriteStream } from "node:fs";

const [listen, target] = process.argv.slice(2, 4).map(Number);
const out = createWriteStream(process.argv[4], { flags: "a" });
const requestLine = /^(GET|POST|PUT|PATCH|DELETE|OPTIONS|HEAD) (\S+) HTTP\/1\.[01]\r\n/;
const statusLine = /^HTTP\/1\.[01] (\d{3})/;
const note = (entry) => out.write(`${JSON.stringify({ t: Date.now(), ...entry })}\n`);
let connections = 0;

net
  .createServer({ allowHalfOpen: true }, (client) => {
    const c = ++connections;
    let raw = false;
    note({ c, e: "open" });
    const gateway = net.connect({ port: target, host: "127.0.0.1", allowHalfOpen: true });
    client.on("data", (chunk) => {
      if (raw) return;
      const m = requestLine.exec(chunk.toString("latin1", 0, 2048));
      if (m) note({ c, e: "req", m: m[1], p: m[2].split("?")[0] });
    });
    gateway.on("data", (chunk) => {
      if (raw) return;
      const m = statusLine.exec(chunk.toString("latin1", 0, 64));
      if (!m) return;
      note({ c, e: "res", s: Number(m[1]) });
      if (m[1] === "101") raw = true;
    });
    client.pipe(gateway);
    gateway.pipe(client);
    client.on("error", () => gateway.destroy());
    gateway.on("error", () => client.destroy());
    client.on("close", () => gateway.destroy());
    gateway.on("close", () => client.destroy());
  })
  .listen(listen, "127.0.0.1", () => console.log("tap up"));
