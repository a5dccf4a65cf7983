// A fetch that gives up after a bound. The client library waits on its requests without a limit,
// so a backend that accepts the connection and then says nothing would hold the request, and the
// connection it occupies, for as long as the page lives.

import { noAnswerError } from "./backendCalls";

type Fetch = typeof fetch;

/**
 * The time-out as the client library sees it: an aborted request. The library sends a read that
 * failed on the network again, up to three times, and each try would wait out the bound once more on
 * a backend that still says nothing; an aborted request it never sends again. The message still
 * names a failed fetch, so the catalogue shows the no-connection text.
 */
function timedOut(boundMs: number): Error {
  return Object.assign(noAnswerError(boundMs), { code: "ABORT_ERR" });
}

function abortAfter(boundMs: number): { signal: AbortSignal; cancel: () => void } {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(timedOut(boundMs)), boundMs);
  return { signal: controller.signal, cancel: () => clearTimeout(timer) };
}

function joined(signals: AbortSignal[]): AbortSignal {
  const controller = new AbortController();
  for (const signal of signals) {
    if (signal.aborted) {
      controller.abort(signal.reason);
      break;
    }
    signal.addEventListener("abort", () => controller.abort(signal.reason), { once: true });
  }
  return controller.signal;
}

/**
 * `fetch` aborted when no answer has arrived within `boundMs`; the caller's own signal still
 * works. A request that runs out of time is final: it fails with `noAnswerError` marked as an abort,
 * which the client library reports as a network failure (status 0) and does not retry.
 */
export function boundedFetch(boundMs: number, base: Fetch = (...args) => fetch(...args)): Fetch {
  return async (input, init) => {
    const bound = abortAfter(boundMs);
    const signal = init?.signal ? joined([init.signal, bound.signal]) : bound.signal;
    try {
      return await base(input, { ...init, signal });
    } catch (error) {
      throw bound.signal.aborted ? timedOut(boundMs) : error;
    } finally {
      bound.cancel();
    }
  };
}
