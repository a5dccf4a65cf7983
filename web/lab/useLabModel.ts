// The live class model: sign-in, the class lifecycle, the live feed, polls, reactions and the phone
// remote, published as one snapshot. `useLabController` runs it on the page's backend client; tests
// hand it their own client and shell.

import { useCallback, useEffect, useRef, useState } from "react";
import type { SupabaseClient } from "@supabase/supabase-js";
import { errorCodeOf, errorMessage } from "../lib/errors";
import type { QuestionRow, SessionRow, Theme } from "../lib/types";
import { useLiveQuestions } from "../lib/useLiveQuestions";
import { callRpc, isPlainObject, settled, withinBound, type CallAnswer } from "../lib/backendCalls";
import { closedAtOf, readClassEnd } from "../lib/classState";
import { findActiveSession, loadPastClasses, loadQuestions } from "./classLoaders";
import { newStartName } from "./startName";
import { runLabCommand } from "./labCommands";
import { readTheme, writeRemoteToken, writeTheme } from "./labStorage";
import type { Lab, Snapshot } from "./labTypes";
import type { ShellPort } from "./shellPort";
import { emitSnapshot, useOverlayMirror } from "./useOverlayMirror";
import { useClassPoll } from "./useClassPoll";
import { usePhoneRemote } from "./usePhoneRemote";
import { useSignIn } from "./useSignIn";

function isSessionRow(value: unknown): value is SessionRow {
  return isPlainObject(value) && typeof value.id === "string";
}

/**
 * A start that found no sign-in once its wait for one was over (still on its way, or failed). Like a
 * failed request, it maps to the no-connection text: the backend was never asked.
 */
function notSignedInError(): Error {
  const error = new Error("Failed to fetch: no sign-in to start the class with");
  error.name = "NotSignedInError";
  return error;
}

/**
 * What a start resolves with when its answer is not shown because the screen it was clicked on has
 * gone (a class came into view or ended meanwhile). That start screen is no longer mounted, so the
 * text never shows; it is there so that the caller does not treat the click as a class started
 * (the control window would step aside over the class-ended screen).
 */
const supersededStartText = `Could not start the class. ${errorMessage(null)}`;

export function useLabModel(client: SupabaseClient, studentWebUrl: string, shell: ShellPort): Lab {
  const { authed, authFailed, signInSettled, signedIn, signInAgain } = useSignIn(client);
  const [session, setSession] = useState<SessionRow | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [theme, setThemeState] = useState<Theme>(readTheme);
  const [overlayVisible, setOverlayVisible] = useState(true);
  const [ended, setEnded] = useState<SessionRow | null>(null);

  // Every asynchronous operation asks this which class is current, when it starts and, where it
  // matters, again when its answer arrives.
  const sessionRef = useRef<SessionRow | null>(session);
  sessionRef.current = session;
  const sessionId = session?.id ?? null;

  // Counts every change of the current class (a start, a resume that finds another class, an end).
  // An answer that would change the class notes the count when its request is sent and applies only
  // if it is the same when the answer arrives: a late answer never undoes what happened after its
  // request went out.
  const classChanges = useRef(0);
  // The classes this window saw end, so that an end answered after its class ended by other means
  // still knows that what it asked for happened.
  const endedIds = useRef(new Set<string>());
  const showClass = useCallback((row: SessionRow | null) => {
    if ((row?.id ?? null) !== (sessionRef.current?.id ?? null)) {
      classChanges.current += 1;
      // An error is about the state it came from: a class that comes into view starts without one.
      if (row) setError(null);
    }
    // At once, not at the next render, so that an answer handled before then sees the change.
    sessionRef.current = row;
    setSession(row);
  }, []);

  const { remote, createRemote } = usePhoneRemote(client, sessionRef, sessionId, studentWebUrl, setOverlayVisible);
  const polls = useClassPoll(client, sessionRef, sessionId);

  // `closedAt`: the backend's close time, when the page has the class's row (a read after a join, the
  // end's own answer); an end heard by the broadcast, which carries no time, takes the moment it came.
  const markEnded = useCallback((closedAt: string | null = null) => {
    const current = sessionRef.current;
    if (current) {
      writeRemoteToken(current.id, null);
      endedIds.current.add(current.id);
    }
    showClass(null);
    setOverlayVisible(true);
    if (current) {
      setEnded({ ...current, status: "closed", closed_at: current.closed_at ?? closedAt ?? new Date().toISOString() });
    }
  }, [showClass]);

  // The end's broadcast reaches this page only while it is on the class channel: a page cut off
  // from the gateway when its class closed (by its expiry, or an end from another window) through
  // a laptop asleep, a lost network or a gateway restart would go on showing the class as running.
  // So after every join the class's own row is read, and a class it says is closed ends here as the
  // broadcast ends it, with the row's close time: the page may learn of the end hours later (a
  // laptop asleep through the expiry), and the report prints when the class ended. The row's status
  // alone decides, never the device's clock; an answer about a class no longer shown applies nothing.
  const endIfClosed = useCallback(() => {
    const shown = sessionRef.current?.id;
    if (!shown) return;
    void readClassEnd(client, shown).then((end) => {
      if (end && sessionRef.current?.id === shown) markEnded(end.closedAt);
    });
  }, [client, markEnded]);

  const { refreshPollAndReactions } = polls;
  const onLive = useCallback(() => {
    void refreshPollAndReactions();
    endIfClosed();
  }, [refreshPollAndReactions, endIfClosed]);

  const feed = useLiveQuestions(client, sessionId, {
    keepHidden: true,
    onSessionClosed: markEnded,
    onBroadcast: polls.onSessionBroadcast,
    onLive,
  });
  const questionsRef = useRef<QuestionRow[]>(feed.questions);
  questionsRef.current = feed.questions;
  const patchLocal = feed.patchLocal;

  // Resume: whatever class of this user is still running, unless the class changed while the
  // lookup was out (a start clicked during the sign-in answers first on a slow network) or a newer
  // sign-in asks again. Its failure, too, is news only while nothing has changed since it was sent.
  useEffect(() => {
    if (!authed) return;
    let superseded = false;
    const asked = classChanges.current;
    void findActiveSession(client, new Date()).then(({ session: found, error: failure }) => {
      if (superseded || classChanges.current !== asked) return;
      if (failure) setError(errorMessage(failure));
      showClass(found);
    });
    return () => {
      superseded = true;
    };
  }, [authed, client, showClass]);

  // The start on its way, so that a click made while it is out (after "New class", say) joins it
  // instead of making a second class.
  const pendingStart = useRef<Promise<CallAnswer> | null>(null);
  // The name of the start the teacher is after. A try that got no answer may still have made its
  // class (its request already on its way), so the next try sends the same name and the backend
  // answers it with that class instead of making a second one. An answered start ends the name.
  const startName = useRef<string | null>(null);

  // Every step is bounded and the teacher waits for the whole start, so what the start screen says
  // is what the start did: "Starting…" while any step is on its way, then the class or the failure.
  // No answer can arrive after that: the page never adopts a class by itself.
  const beginStart = useCallback((): Promise<CallAnswer> => {
    const attempt = (async (): Promise<CallAnswer> => {
      // A create without a user is refused as an expired session, which it is not: the sign-in is
      // still on its way (a slow network) or has failed. Either way the start had no answer it
      // could use; the name stays for the next click, which waits for the sign-in again.
      await withinBound(signInSettled()).catch(() => undefined);
      if (!signedIn()) return { data: null, error: notSignedInError() };
      startName.current ??= newStartName();
      const create = () => callRpc(client, "create_session", { p_title: null, p_start_id: startName.current });
      // No word from the backend (a time-out or a broken connection, not a refusal): the class may
      // have been made all the same, and asking again under the same name tells, or makes it now.
      const unanswered = ({ error }: CallAnswer) => Boolean(error) && errorCodeOf(error) === undefined;
      let answer = await create();
      if (unanswered(answer)) answer = await create();
      if (!unanswered(answer)) startName.current = null;
      return answer;
    })();
    pendingStart.current = attempt;
    void attempt.then(() => {
      if (pendingStart.current === attempt) pendingStart.current = null;
    });
    return attempt;
  }, [client, signInSettled, signedIn]);

  const startClass = useCallback(async (): Promise<string | undefined> => {
    setError(null);
    // A start's answer belongs to the screen it was clicked on. On a slow network the resume lookup
    // may show a class still running from before while the start is out, and the teacher may end
    // it before the start answers: neither that class nor one made after its end may then come
    // back as running by itself.
    const asked = classChanges.current;
    const stillAsked = () => classChanges.current === asked;
    const seenEnded = (row: SessionRow) => endedIds.current.has(row.id);
    let { data, error: failure } = await (pendingStart.current ?? beginStart());
    // A start this click joined read a class that has ended since: the click gets a class of its own.
    if (!failure && isSessionRow(data) && seenEnded(data) && stillAsked()) {
      ({ data, error: failure } = await (pendingStart.current ?? beginStart()));
    }
    // An answer without a class row is a failure too, or the teacher would see nothing happen.
    if (failure || !isSessionRow(data)) return `Could not start the class. ${errorMessage(failure)}`;
    const alreadyShown = data.id === sessionRef.current?.id;
    if (!alreadyShown && (!stillAsked() || seenEnded(data))) return supersededStartText;
    setEnded(null);
    setOverlayVisible(true);
    showClass(data);
    return undefined;
  }, [beginStart, showClass]);

  const endSession = useCallback(async (): Promise<boolean> => {
    const current = sessionRef.current;
    if (!current) return true;
    const asked = classChanges.current;
    const { data, error: failure } = await callRpc(client, "end_session", { p_session_id: current.id });
    // The class changed meanwhile (ended by the backend's broadcast, perhaps a new one started): the
    // answer is about a class the window no longer shows, so it neither ends nor blames the new one.
    // A class that has ended did what the end asked for, whatever became of the end's own answer.
    if (classChanges.current !== asked) return !failure || endedIds.current.has(current.id);
    if (failure) {
      setError(errorMessage(failure));
      return false;
    }
    // The backend answers with the closed row: its close time, not this device's clock, is when the
    // class ended (the class may have closed at its expiry while the laptop slept, before the click).
    markEnded(closedAtOf(data));
    return true;
  }, [client, markEnded]);

  const setQuestionStatus = useCallback(
    async (id: unknown, status: unknown) => {
      const found = questionsRef.current.find((question) => question.id === id);
      if (!found) return;
      patchLocal({
        ...found,
        status: status as QuestionRow["status"],
        answered_at: status === "answered" ? new Date().toISOString() : null,
      });
      const shownAtChange = sessionRef.current?.id;
      const { error: failure } = await settled(client.from("questions").update({ status }).eq("id", found.id));
      // Put back and blamed only in the class it belongs to: after a change of class the old row
      // would land in the new class's list.
      if (failure && sessionRef.current?.id === shownAtChange) {
        // The row exactly as it was found: a broadcast merged meanwhile is overwritten too.
        patchLocal(found);
        setError(errorMessage(failure));
      }
    },
    [client, patchLocal],
  );

  const dismissError = useCallback(() => setError(null), []);

  const setTheme = useCallback((next: Theme) => {
    setThemeState(next);
    writeTheme(next);
  }, []);

  const loadPast = useCallback(() => loadPastClasses(client), [client]);
  const loadClassQuestions = useCallback((id: string) => loadQuestions(client, id), [client]);
  const { createPoll, closePoll } = polls;

  // A new object on every render, as the feed's list is: the overlay window gets the snapshot after
  // every render, changed or not.
  const snapshot: Snapshot = {
    session,
    questions: feed.questions,
    realtimeStatus: feed.status,
    error,
    theme,
    overlayVisible,
    studentWebUrl,
    remote,
    poll: polls.poll,
    reactions: polls.reactions,
  };
  const snapshotRef = useRef(snapshot);
  snapshotRef.current = snapshot;

  // Reassigned on every render so that a command always acts on the latest state.
  const commandRef = useRef<(command: unknown) => void>(() => undefined);
  commandRef.current = (command: unknown) =>
    runLabCommand(command, {
      native: shell.native,
      sendSnapshotToOverlay: () => emitSnapshot(shell, snapshotRef.current),
      createRemote: () => void createRemote(),
      setQuestionStatus: (id, status) => void setQuestionStatus(id, status),
      endSession,
      classShown: () => sessionRef.current !== null,
      quitApp: () => {
        shell.invoke("quit_app").catch(() => undefined);
      },
      dismissError,
      createPoll: (question, options) => void createPoll(question as string, options as string[]),
      closePoll: () => void closePoll(),
    });
  // Commands also arrive from the overlay window as plain JSON, so the switch takes any value and
  // ignores what is not a known command.
  const dispatch = useCallback((command: unknown) => commandRef.current(command), []);

  const toggleChat = () => {
    if (sessionRef.current) setOverlayVisible((visible) => !visible);
  };
  useOverlayMirror(shell, snapshot, dispatch, toggleChat);

  return {
    authFailed,
    signInAgain,
    snapshot,
    dispatch,
    startClass,
    endSession,
    setTheme,
    showOverlay: () => setOverlayVisible(true),
    ended,
    dismissEnded: () => setEnded(null),
    loadPastClasses: loadPast,
    loadQuestions: loadClassQuestions,
    dismissError,
    createPoll,
    closePoll,
  };
}
