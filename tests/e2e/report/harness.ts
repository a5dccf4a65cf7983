// Serves the report's component page (page/) from the sources on a loopback port with Vite.

import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { serveComponentPage, type ComponentPage } from "../support/componentPage";

export type Harness = ComponentPage;

export function startHarness(): Promise<Harness> {
  return serveComponentPage(join(dirname(fileURLToPath(import.meta.url)), "page"));
}
