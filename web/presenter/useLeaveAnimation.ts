import { useCallback, useEffect, useRef, useState } from "react";

/** Time in the done colours before the item collapses. */
export const leaveDoneMs = 350;
/** Length of the collapse; the command goes out when it ends. */
export const leaveCollapseMs = 300;
/**
 * A question whose command went out normally leaves its list with the next snapshot, within a
 * few milliseconds. One that is still here this long after is one the command did not move (it
 * was lost, or refused and rolled back before a snapshot showed it moved), so it opens up again
 * rather than staying collapsed out of sight while it is still waiting to be answered.
 */
export const leaveRecoverMs = 2000;

export interface LeaveAnimation<E extends HTMLElement> {
  done: boolean;
  leaving: boolean;
  ref: React.RefObject<E | null>;
  run: () => void;
}

/** Confirms a click, collapses the item, and only then runs the action. */
export function useLeaveAnimation<E extends HTMLElement = HTMLDivElement>(action: () => void): LeaveAnimation<E> {
  const [done, setDone] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const ref = useRef<E | null>(null);
  const busy = useRef(false);
  const mounted = useRef(true);
  const actionRef = useRef(action);
  actionRef.current = action;

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const run = useCallback(() => {
    if (busy.current) return;
    busy.current = true;
    setDone(true);
    // The timers are deliberately not cancelled on unmount: a click that started is always sent,
    // even when the teacher switches tabs during the animation.
    setTimeout(() => {
      const el = ref.current;
      if (el) {
        el.style.height = `${el.offsetHeight}px`;
        el.classList.add("is-leaving");
        if (mounted.current) setLeaving(true);
        void el.offsetHeight; // the fixed height must be laid out before it can transition to 0
        el.style.height = "0px";
        el.style.marginBottom = "0px";
        el.style.opacity = "0";
      }
      setTimeout(() => {
        actionRef.current();
        setTimeout(() => {
          const still = ref.current;
          if (!mounted.current || !still) return;
          still.classList.remove("is-leaving");
          still.style.removeProperty("height");
          still.style.removeProperty("margin-bottom");
          still.style.removeProperty("opacity");
          busy.current = false;
          setLeaving(false);
          setDone(false);
        }, leaveRecoverMs);
      }, leaveCollapseMs);
    }, leaveDoneMs);
  }, []);

  return { done, leaving, ref, run };
}
