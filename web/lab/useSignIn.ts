// Anonymous sign-in of the teacher. The stored sign-in keeps the same anonymous user, and so the
// same classes, across restarts; only a sign-in the backend refuses outright is replaced.

import { useCallback, useEffect, useRef, useState } from "react";
import type { SupabaseClient } from "@supabase/supabase-js";
import { withinBound } from "../lib/backendCalls";

export interface SignInState {
  /** True while the client holds a sign-in; a change to true starts the resume query. */
  authed: boolean;
  /** The last anonymous sign-in attempt answered an error. */
  authFailed: boolean;
  /**
   * Resolves once no sign-in step is running: the stored sign-in has been checked and any anonymous
   * sign-in it started has answered. A call made before then would reach the backend without a user.
   */
  signInSettled: () => Promise<void>;
  /**
   * Whether the client holds a sign-in right now (the latest auth event carried one), read when
   * asked rather than at the last render: a call that needs a user asks just before it goes out.
   */
  signedIn: () => boolean;
  /**
   * Tries the anonymous sign-in once more and answers whether it succeeded. Only a teacher's click
   * calls it: there is no retry of its own.
   */
  signInAgain: () => Promise<boolean>;
}

function statusOf(error: unknown): unknown {
  return typeof error === "object" && error !== null ? (error as { status?: unknown }).status : undefined;
}

export function useSignIn(client: SupabaseClient): SignInState {
  const [authed, setAuthed] = useState(false);
  const holdsSignIn = useRef(false);
  const [authFailed, setAuthFailed] = useState(false);
  const running = useRef<Promise<void>>(Promise.resolve());
  const signInOnce = useRef<() => Promise<boolean>>(async () => false);

  useEffect(() => {
    let active = true;
    const noteSignIn = (held: boolean) => {
      holdsSignIn.current = held;
      setAuthed(held);
    };
    // Every sign-in step registers here, so a caller waits for the latest one, whichever started it.
    const track = <T>(step: Promise<T>): Promise<T | undefined> => {
      const settledStep = step.catch(() => undefined);
      running.current = running.current.then(() => settledStep).then(() => undefined);
      return settledStep;
    };

    const signInStep = async (): Promise<boolean> => {
      let failed: boolean;
      try {
        const { error } = await client.auth.signInAnonymously();
        failed = Boolean(error);
      } catch {
        failed = true;
      }
      if (active) setAuthFailed(failed);
      return !failed;
    };
    const signInAnonymously = () => track(signInStep());
    signInOnce.current = async () => (await signInAnonymously()) === true;

    const { data } = client.auth.onAuthStateChange((event, session) => {
      if (!active) return;
      noteSignIn(Boolean(session));
      // Not awaited: the library waits for its listeners, and a sign-in started from inside one
      // must not hold up the sign-out that is still being reported.
      if (event === "SIGNED_OUT") void signInAnonymously();
    });

    const checkStoredSignIn = async () => {
      let stored: unknown = null;
      try {
        const { data: found } = await client.auth.getSession();
        stored = found?.session ?? null;
      } catch {
        stored = null;
      }
      if (!active) return;
      if (!stored) {
        await signInAnonymously();
        return;
      }
      let refused = false;
      try {
        const { error } = await client.auth.getUser();
        const status = statusOf(error);
        refused = status === 401 || status === 403;
      } catch {
        refused = false; // an unreachable backend is no reason to drop the teacher's classes
      }
      if (!active) return;
      if (refused) {
        // The SIGNED_OUT that follows makes a new anonymous user.
        try {
          await client.auth.signOut({ scope: "local" });
        } catch {
          // Nothing more to do: the refused sign-in stays until the library ends it with SIGNED_OUT.
        }
        return;
      }
      noteSignIn(true);
    };
    void track(checkStoredSignIn());

    return () => {
      active = false;
      signInOnce.current = async () => false;
      data.subscription.unsubscribe();
    };
  }, [client]);

  // Bounded like every call a teacher waits on; a sign-in that answers later still counts.
  const signInAgain = useCallback(() => withinBound(signInOnce.current()).catch(() => false), []);

  const signInSettled = useCallback(async () => {
    // A step may start another (a refused stored sign-in signs out, then in again): wait until the
    // chain stops growing.
    let seen: Promise<void>;
    do {
      seen = running.current;
      await seen;
    } while (seen !== running.current);
  }, []);

  const signedIn = useCallback(() => holdsSignIn.current, []);

  return { authed, authFailed, signInSettled, signedIn, signInAgain };
}
