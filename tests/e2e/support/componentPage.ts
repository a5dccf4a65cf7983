// Serves a page of front-end components (a folder with index.html) from the sources on a loopback
// port with Vite, for tests that need the components in a browser but no backend or whole class.

import react from "@vitejs/plugin-react";
import { createServer, type ViteDevServer } from "vite";
import type { AddressInfo } from "node:net";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { loopbackDefaults } from "../../../scripts/build-settings.mjs";

const repo = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");

export interface ComponentPage {
  url(query: string): string;
  close(): Promise<void>;
}

export async function serveComponentPage(folder: string): Promise<ComponentPage> {
  const server: ViteDevServer = await createServer({
    configFile: false,
    root: folder,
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
