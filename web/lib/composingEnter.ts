// The Enter that ends an input method's composition (Chinese, Japanese, Korean and others) only
// confirms the chosen characters, and the Escape that ends one only cancels the candidates; a field
// that acts on either sends half-converted text or throws the typed text away. Engines mark such a
// key as composing, or (WebKit after the composition has ended) only by key code 229, the code of
// every key an input method has taken.

import type { KeyboardEvent } from "react";

type EnterEvent = Pick<KeyboardEvent, "key" | "keyCode"> & { nativeEvent: { isComposing?: boolean } };

/** Whether an input method took this key press. */
function isComposingKey(event: EnterEvent): boolean {
  return event.nativeEvent.isComposing === true || event.keyCode === 229;
}

export function isComposingEnter(event: EnterEvent): boolean {
  return event.key === "Enter" && isComposingKey(event);
}

/** Whether a field that acts on Enter should act on this key. */
export function isPlainEnter(event: EnterEvent): boolean {
  return event.key === "Enter" && !isComposingEnter(event);
}

/** Whether a view that closes on Escape should close on this key. */
export function isPlainEscape(event: EnterEvent): boolean {
  return event.key === "Escape" && !isComposingKey(event);
}

/**
 * For a field whose form submits on Enter: some engines submit on the Enter that confirms a
 * candidate as well, and cancelling the key is what stops them.
 */
export function holdComposingEnter(event: KeyboardEvent): void {
  if (isComposingEnter(event)) event.preventDefault();
}
