// The one live class model of a page (the control window or the browser page).

import { backendClient, studentWebUrl } from "../lib/backendClient";
import type { Lab } from "./labTypes";
import { pageShell } from "./shellPort";
import { useLabModel } from "./useLabModel";

export type { Lab, LabCommand, LastRemoteCommand, PastClassEntry, PollState, RemoteState, Snapshot } from "./labTypes";
export { readRemoteToken, readTheme, writeRemoteToken } from "./labStorage";

export function useLabController(): Lab {
  return useLabModel(backendClient, studentWebUrl, pageShell);
}
