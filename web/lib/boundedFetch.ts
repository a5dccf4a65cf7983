// A fetch that gives up after a bound. The client library waits on its requests without a limit,
// so a backend that accepts the connection and then says nothing would hold the request, and the
// connection it occupies, for as long as the page lives.

import { noAnswerError } from "./backendCalls";

type Fetch = typeof fetch;

function abortAfter(boundMs: number): { signal: AbortSignal; cancel: () => void } {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(noAnswerError(boundMs)), boundMs);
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
 * works. A request that runs out of time fails with `noAnswerError`, whose message names a failed
 * fetch, so the client library reports it as a network failure.
 */
export function boundedFetch(boundMs: number, base: Fetch = (...args) => fetch(...args)): Fetch {
  return async (input, init) => {
    const bound = abortAfter(boundMs);
    const signal = init?.signal ? joined([init.signal, bound.signal]) : bound.signal;
    try {
      return await base(input, { ...init, signal });
    } catch (error) {
      throw bound.signal.aborted ? noAnswerError(boundMs) : error;
    } finally {
      bound.cancel();
    }
  };
}
