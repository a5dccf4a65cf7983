// Serves the report's component page (page/) from the sources on a loopback port with Vite.

import react from "@vitejs/plugin-react";
import { createServer, type ViteDevServer } from "vite";
import type { AddressInfo } from "node:net";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { loopbackDefaults } from "../../../scripts/build-settings.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, "..", "..", "..");

export interface Harness {
  url(query: string): string;
  close(): Promise<void>;
}

export async function startHarness(): Promise<Harness> {
  const server: ViteDevServer = await createServer({
    configFile: false,
    root: join(here, "page"),
    logLevel: "error",
    plugins: [react()],
    define: { __TV_BUILD_SETTINGS__: JSON.stringify(loopbackDefaults) },
    server: { host: "127.0.0.1", port: 0, hmr: false, fs: { allow: [repo] } },
  });
  await server.listen();
  const { port } = server.httpServer!.address() as AddressInfo;
  return {
    url: (query) => `http://127.0.0.1:${port}/?${query}`,
    close: () => server.close(),
  };
}
