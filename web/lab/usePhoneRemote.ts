// The phone remote of the running class: its token (and so its link) and the commands the phone
// sends on the class's private "remote:" channel.

import { useCallback, useEffect, useMemo, useState, type Dispatch, type MutableRefObject, type SetStateAction } from "react";
import type { SupabaseClient } from "@supabase/supabase-js";
import { errorMessage } from "../lib/errors";
import { joinPrivateChannel } from "../lib/privateChannel";
import type { RemoteCommand, SessionRow } from "../lib/types";
import { remoteChannelName, remoteCommands, remoteUrl } from "../lib/vocabulary";
import { callRpc, isPlainObject } from "../lib/backendCalls";
import { readRemoteToken, writeRemoteToken } from "./labStorage";
import type { LastRemoteCommand, RemoteState } from "./labTypes";

export interface PhoneRemote {
  remote: RemoteState;
  createRemote: () => Promise<void>;
}

/** Commands kept for consumers that render less often than commands arrive. */
const keptCommands = 20;
const noCommands: LastRemoteCommand[] = [];

function acceptedCommand(payload: unknown): RemoteCommand | null {
  const command = isPlainObject(payload) ? payload.command : undefined;
  return typeof command === "string" && (remoteCommands as readonly string[]).includes(command) ? (command as RemoteCommand) : null;
}

export function usePhoneRemote(
  client: SupabaseClient,
  sessionRef: MutableRefObject<SessionRow | null>,
  sessionId: string | null,
  studentWebUrl: string,
  setOverlayVisible: Dispatch<SetStateAction<boolean>>,
): PhoneRemote {
  const [remoteToken, setRemoteToken] = useState<string | null>(null);
  const [remoteCreating, setRemoteCreating] = useState(false);
  const [remoteError, setRemoteError] = useState<string | null>(null);
  const [remoteRecent, setRemoteRecent] = useState<LastRemoteCommand[]>(noCommands);
  const remoteLast = remoteRecent.length > 0 ? remoteRecent[remoteRecent.length - 1] : null;

  useEffect(() => {
    setRemoteToken(sessionId === null ? null : readRemoteToken(sessionId));
    setRemoteError(null);
    setRemoteRecent(noCommands);
    if (sessionId === null) return;

    let cancelled = false;
    const leave = joinPrivateChannel(client, remoteChannelName(sessionId), (channel) => {
      channel.on("broadcast", { event: "remote_command" }, (message) => {
        if (cancelled) return;
        const command = acceptedCommand(message.payload);
        if (command === null) return;
        if (command !== "close") setOverlayVisible(true);
        setRemoteRecent((recent) => {
          const seq = (recent.length > 0 ? recent[recent.length - 1].seq : 0) + 1;
          return [...recent.slice(1 - keptCommands), { seq, command }];
        });
      });
    });
    return () => {
      cancelled = true;
      leave();
    };
  }, [client, sessionId, setOverlayVisible]);

  const createRemote = useCallback(async () => {
    const session = sessionRef.current;
    if (!session) return;
    setRemoteCreating(true);
    setRemoteError(null);
    const { data, error } = await callRpc(client, "create_remote_token", { p_session_id: session.id });
    setRemoteCreating(false);
    // A token for a class that is no longer current must not be shown or stored.
    if (sessionRef.current?.id !== session.id) return;
    if (error || typeof data !== "string") {
      setRemoteError(`Could not create the remote. ${errorMessage(error)}`);
      return;
    }
    writeRemoteToken(session.id, data);
    setRemoteToken(data);
  }, [client, sessionRef]);

  const remote = useMemo<RemoteState>(
    () => ({
      url: remoteToken ? remoteUrl(studentWebUrl, remoteToken) : null,
      creating: remoteCreating,
      error: remoteError,
      last: remoteLast,
      recent: remoteRecent,
    }),
    [remoteToken, remoteCreating, remoteError, remoteLast, remoteRecent, studentWebUrl],
  );

  return { remote, createRemote };
}
