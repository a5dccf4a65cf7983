import { sleep } from "./backend";

/**
 * Runs an asynchronous check every 100 ms until it answers without throwing, for at most `ms`;
 * after that the check's last failure is the answer.
 */
export async function until<T>(check: () => Promise<T>, ms = 15_000): Promise<T> {
  const deadline = Date.now() + ms;
  for (;;) {
    try {
      return await check();
    } catch (err) {
      if (Date.now() > deadline) throw err;
    }
    await sleep(100);
  }
}
