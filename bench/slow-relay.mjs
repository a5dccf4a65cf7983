// A slow school network on loopback, for bench/start-on-slow-network.sh: a TCP relay from
// 127.0.0.1:<listen port> to 127.0.0.1:<target port> that holds every chunk, in either direction,
// for a random 0 to <max ms> ms before passing it on.
//
//   node bench/slow-relay.mjs <listen port> <target port> <max ms>
//
// Prints "relay up" once it listens; exits 0 on SIGTERM or SIGINT, 2 on bad arguments.
//
// Within one direction of one connection the chunks keep their order: a chunk's wait begins when it
// arrives or when the chunk ahead of it has been passed on, whichever is later, so an answer of many
// chunks takes the longer the more chunks it has, as on a congested link. Different connections and
// the two directions of one connection have no order between them, as on a real network. When one side
// finishes sending, the other side gets everything still held for it and only then its end (a
// half-close), so a server's answer followed by its close reaches the client in full. Both sockets
// are destroyed only on an error on either side, or once both directions have ended.
import net from "node:net";
import { performance } from "node:perf_hooks";

const usage = `usage: node bench/slow-relay.mjs <listen port> <target port> <max ms>
  both ports are whole numbers from 1 to 65535 and differ; max ms is a whole number from 0
  (every chunk waits a random 0 to max ms)`;

function refuse(reason) {
  console.error(`slow-relay: ${reason}\n${usage}`);
  process.exit(2);
}

function wholeNumber(text, what, low, high) {
  // Number("") is 0 and Number("1e3") is 1000: only plain digits count.
  if (!/^\d+$/.test(text ?? "")) refuse(`${what} must be a whole number, not ${JSON.stringify(text ?? "")}`);
  const value = Number(text);
  if (value < low || value > high) refuse(`${what} must be from ${low} to ${high}, not ${text}`);
  return value;
}

const args = process.argv.slice(2);
if (args.length !== 3) refuse(`expected 3 arguments, got ${args.length}`);
const listenPort = wholeNumber(args[0], "listen port", 1, 65535);
const targetPort = wholeNumber(args[1], "target port", 1, 65535);
// setTimeout fires at once for anything above 2^31 - 1 ms.
const maxDelay = wholeNumber(args[2], "max ms", 0, 2 ** 31 - 1);
if (listenPort === targetPort) refuse("listen port and target port must differ (the relay would feed itself)");

const randomDelay = () => Math.floor(Math.random() * (maxDelay + 1));

// One direction of one connection: chunks from `from` wait in a queue, each until its own time, and
// go to `to` in arrival order; `null` in the queue stands for the sender's end.
function direction(from, to, onEnded) {
  const queue = [];
  let lastDue = 0;
  let timer = null;
  let waitingForDrain = false;

  function pass() {
    timer = null;
    const now = performance.now();
    while (queue.length > 0 && queue[0].due <= now) {
      const { chunk } = queue.shift();
      if (to.destroyed) return;
      if (chunk === null) {
        to.end();
        onEnded();
        return;
      }
      // The receiver is slower than the sender: stop reading until it has caught up, so that a
      // large transfer does not pile up here.
      if (!to.write(chunk) && !waitingForDrain) {
        waitingForDrain = true;
        from.pause();
        to.once("drain", () => {
          waitingForDrain = false;
          from.resume();
        });
      }
    }
    if (queue.length > 0) timer = setTimeout(pass, queue[0].due - now);
  }

  function hold(chunk) {
    lastDue = Math.max(lastDue, performance.now()) + randomDelay();
    queue.push({ chunk, due: lastDue });
    if (timer === null) timer = setTimeout(pass, lastDue - performance.now());
  }

  from.on("data", (chunk) => hold(chunk));
  from.on("end", () => hold(null));
  return {
    stop() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      queue.length = 0;
    },
  };
}

const open = new Set();

const server = net.createServer({ allowHalfOpen: true }, (client) => {
  const upstream = net.connect({ host: "127.0.0.1", port: targetPort, allowHalfOpen: true });
  open.add(client);
  open.add(upstream);

  let endsDelivered = 0;
  let gone = false;
  function dropBoth() {
    if (gone) return;
    gone = true;
    toServer.stop();
    toClient.stop();
    client.destroy();
    upstream.destroy();
  }
  // Both ends have been passed on; the sockets close once their last bytes are written.
  function endDelivered() {
    endsDelivered += 1;
    if (endsDelivered < 2) return;
    let flushed = 0;
    for (const socket of [client, upstream]) {
      if (socket.writableFinished) flushed += 1;
      else socket.once("finish", () => ++flushed === 2 && dropBoth());
    }
    if (flushed === 2) dropBoth();
  }

  const toServer = direction(client, upstream, endDelivered);
  const toClient = direction(upstream, client, endDelivered);
  // An error on either side (a reset, a refused connection to the target) ends the whole connection:
  // there is no one left to deliver the rest to in the way it was meant.
  client.on("error", dropBoth);
  upstream.on("error", dropBoth);
  client.on("close", () => open.delete(client));
  upstream.on("close", () => open.delete(upstream));
});

server.on("error", (error) => {
  console.error(`slow-relay: cannot listen on 127.0.0.1:${listenPort}: ${error.message}`);
  process.exit(1);
});

server.listen(listenPort, "127.0.0.1", () => {
  console.log(`relay up: 127.0.0.1:${listenPort} -> 127.0.0.1:${targetPort}, every chunk waits 0-${maxDelay} ms`);
});

function shutDown(signal) {
  server.close();
  for (const socket of open) socket.destroy();
  console.log(`relay down (${signal})`);
  process.exit(0);
}
process.on("SIGTERM", () => shutDown("SIGTERM"));
process.on("SIGINT", () => shutDown("SIGINT"));
