// Expressions evaluated inside the desktop program's pages: what a teacher's clicks and typing do.

const json = (value: unknown) => JSON.stringify(value);

// What shows a running class in the control window ("End session"), and the start screen's error line.
const classShownSelector = ".tv-ip-end";
const startErrorSelector = ".tv-pstart [role=alert]";

/** Clicks the first element matching `selector`; fails in the page when there is none. */
export function clickIn(selector: string): string {
  return `(() => {
    const el = document.querySelector(${json(selector)});
    if (!el) throw new Error("nothing matches " + ${json(selector)});
    el.click();
    return true;
  })()`;
}

/** Clicks the button whose text is exactly `text`. */
export function clickButton(text: string): string {
  return `(() => {
    const el = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === ${json(text)});
    if (!el) throw new Error("no button reads " + ${json(text)});
    el.click();
    return true;
  })()`;
}

/** Types into a text field as React sees typing: the native value setter, then an input event. */
export function typeInto(selector: string, value: string): string {
  return `(() => {
    const el = document.querySelector(${json(selector)});
    if (!el) throw new Error("nothing matches " + ${json(selector)});
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(el, ${json(value)});
    el.dispatchEvent(new Event("input", { bubbles: true }));
    return true;
  })()`;
}

/** The link encoded by the first QR code inside `scope` (its accessible name carries it). */
export function qrLinkIn(scope: string): string {
  return `(document.querySelector(${json(scope)} + ' [aria-label^="QR code for "]')?.getAttribute("aria-label") ?? null)`;
}

/** The texts of the presenter's Live list, in order. */
export const liveTexts = `([...document.querySelectorAll(".tv-panel .tv-chat.is-live > .tv-msg.is-live .tv-msg-text")].map((e) => e.textContent))`;

/** The texts of the presenter's Answered list. */
export const answeredTexts = `([...document.querySelectorAll(".tv-panel .tv-chat:not(.is-live) .tv-msg.is-answered .tv-msg-text")].map((e) => e.textContent))`;

/** The text of the question the phone remote has selected, or null. */
export const remoteSelected = `(document.querySelector(".tv-remote-selected .tv-msg-text")?.textContent ?? null)`;

/**
 * Starts noting, in the page, every text the start screen's error line shows from now on (the one
 * it shows already included), so that a test can tell afterwards whether a start said it failed
 * before its class showed.
 */
export const noteStartErrors = `(() => {
  const seen = (window.__tvStartErrors = []);
  let shown = null;
  const note = () => {
    const text = document.querySelector(${json(startErrorSelector)})?.textContent || null;
    if (text === shown) return;
    shown = text;
    if (text) seen.push(text);
  };
  new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
  note();
  return true;
})()`;

/** The texts `noteStartErrors` has seen, in order. */
export const startErrorsSeen = `(window.__tvStartErrors ?? null)`;

/**
 * Starts watching, in the page, whether a running class shows (its "End session" button) at any
 * moment from now on, for `classShownSince` to tell afterwards: a class that shows and goes again
 * between two looks is still seen.
 */
export const watchForClassShown = `(() => {
  window.__tvClassShown = false;
  const look = () => {
    if (document.querySelector(${json(classShownSelector)})) window.__tvClassShown = true;
  };
  new MutationObserver(look).observe(document.body, { subtree: true, childList: true });
  look();
  return true;
})()`;

/** Whether a class showed since `watchForClassShown` began. */
export const classShownSince = `(window.__tvClassShown ?? null)`;

/** Whether the start screen's button is enabled and reads "Start class" (not "Starting…"). */
export const startEnabled = `(document.querySelector("button.tv-pstart-btn:enabled")?.textContent?.trim() === "Start class")`;

/** The start screen's error text, or null. */
export const startError = `(document.querySelector(${json(startErrorSelector)})?.textContent ?? null)`;

/** After "Start class": "started" once the class runs, else the start screen's error text. */
export const startOutcome = `(document.querySelector(${json(classShownSelector)}) ? "started" : (${startError} || null))`;

/**
 * Whether the page holds its sign-in. "Start class" is enabled before the anonymous sign-in has
 * answered, and a start clicked then waits for it, answering the no-connection text when it is not
 * in within one bound; tests that time a start from its click wait for this first.
 */
export const signedIn = `Boolean(localStorage.getItem("ltpzxbwe-msciqmjlcj"))`;

/**
 * Ends the class with the two clicks "End session" asks for: the second once the button says
 * "Click again to end the session", within the same evaluation, since the button disarms by
 * itself after a few seconds.
 */
export const confirmEnd = `(async () => {
  const button = () => document.querySelector(${json(classShownSelector)});
  if (!button()) throw new Error("no End session button");
  button().click();
  const deadline = Date.now() + 10000;
  while (button()?.textContent !== "Click again to end the session") {
    if (Date.now() > deadline) throw new Error("End session did not ask for a second click; it reads " + JSON.stringify(button()?.textContent));
    await new Promise((done) => setTimeout(done, 20));
  }
  button().click();
  return true;
})()`;
