// The global shortcut is spelled the way the teacher's keyboard labels it.

export function shortcutTipFor(userAgent: string): string {
  const keys = userAgent.includes("Mac") ? "Cmd+Option+A" : "Ctrl+Alt+A";
  return `Tip: ${keys} shows or hides the panel during class.`;
}

export const shortcutTip = shortcutTipFor(typeof navigator === "undefined" ? "" : navigator.userAgent);
