// The control window minimizes itself while a class runs, and the web view then reports its page as
// hidden. The backend client library takes a hidden page for a tab nobody looks at: it stops
// refreshing the sign-in, and once the connection drops (a network blip, a gateway restart, a laptop
// woken from sleep) it does not reconnect until the page is shown again. In the desktop program this
// page runs the class for the overlay, so the overlay would say "Reconnecting…" and miss every
// question, and the end of the class, until the teacher opened the control window. A browser tab is
// left to the library's own behaviour.

/**
 * Keeps the page's visibility changes from every listener of `target` and its document, the client
 * library's included: a listener in the window's capture phase runs before all of them. Answers the
 * function that lets them through again.
 */
export function shieldVisibilityChanges(target: Window): () => void {
  const stop = (event: Event) => event.stopImmediatePropagation();
  target.addEventListener("visibilitychange", stop, { capture: true });
  return () => target.removeEventListener("visibilitychange", stop, { capture: true });
}
