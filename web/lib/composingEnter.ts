// The Enter that ends an input method's composition (Chinese, Japanese, Korean and others) only
// confirms the chosen characters; a field that acts on it sends half-converted text. Engines mark
// that Enter as composing, or (WebKit after the composition has ended) only by key code 229, the
// code of every key an input method has taken.

import type { KeyboardEvent } from "react";

type EnterEvent = Pick<KeyboardEvent, "key" | "keyCode"> & { nativeEvent: { isComposing?: boolean } };

export function isComposingEnter(event: EnterEvent): boolean {
  return event.key === "Enter" && (event.nativeEvent.isComposing === true || event.keyCode === 229);
}

/** Whether a field that acts on Enter should act on this key. */
export function isPlainEnter(event: EnterEvent): boolean {
  return event.key === "Enter" && !isComposingEnter(event);
}

/**
 * For a field whose form submits on Enter: some engines submit on the Enter that confirms a
 * candidate as well, and cancelling the key is what stops them.
 */
export function holdComposingEnter(event: KeyboardEvent): void {
  if (isComposingEnter(event)) event.preventDefault();
}
