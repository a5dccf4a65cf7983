// A slow network between one device and the test backend: a TCP relay on a free loopback port that
// holds every chunk a random time, in order within its connection, so answers on different
// connections (a read and the broadcast socket) overtake one another as they do on school Wi-Fi.
// The realtime socket and the other requests may have different delays: small socket frames often
// pass a congested link faster than a read's answer. `cut` drops every connection at once, as a
// phone losing its network does.

import { connect, createServer, type Socket } from "node:net";
import type { AddressInfo } from "node:net";

/** The least and the most a chunk waits, in ms. */
export type DelayRange = readonly [number, number];

export interface LinkDelays {
  socket: DelayRange;
  requests: DelayRange;
}

export interface SlowLink {
  /** The backend's address as the device behind this link sees it. */
  url: string;
  /** Drops every open connection in both directions; new ones are relayed again. */
  cut: () => void;
  close: () => Promise<void>;
}

function relay(from: Socket, to: Socket, delay: () => DelayRange): void {
  let chain = Promise.resolve();
  const later = () => {
    const [least, most] = delay();
    return new Promise<void>((resolve) => setTimeout(resolve, least + Math.random() * (most - least)));
  };
  from.on("data", (chunk) => {
    chain = chain.then(later).then(() => {
      if (!to.destroyed) to.write(chunk);
    });
  });
  from.on("end", () => {
    chain = chain.then(() => void to.end());
  });
  from.on("error", () => to.destroy());
}

export async function slowLink(backendUrl: string, delays: LinkDelays): Promise<SlowLink> {
  const target = new URL(backendUrl);
  const open = new Set<Socket>();
  const server = createServer((device) => {
    const backend = connect(Number(target.port), target.hostname);
    for (const socket of [device, backend]) {
      open.add(socket);
      socket.on("close", () => open.delete(socket));
    }
    // What a connection carries shows in its first line: the realtime socket's upgrade or a request.
    let kind: DelayRange | undefined;
    device.once("data", (chunk: Buffer) => {
      kind = chunk.toString("latin1", 0, 200).includes("/realtime/v1/websocket") ? delays.socket : delays.requests;
    });
    const delay = () => kind ?? delays.requests;
    relay(device, backend, delay);
    relay(backend, device, delay);
    backend.on("close", () => device.destroy());
    device.on("close", () => backend.destroy());
  });
  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", resolve);
  });
  const { port } = server.address() as AddressInfo;
  const cut = () => {
    for (const socket of open) socket.destroy();
  };
  return {
    url: `http://127.0.0.1:${port}`,
    cut,
    close: async () => {
      cut();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
