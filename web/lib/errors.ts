// Backend error codes arrive as the exact message of a failed call; everything else becomes one of
// two generic sentences.

export const errorMessages = {
  NOT_AUTHENTICATED: "Your session has expired. Please reload the page.",
  FORBIDDEN: "You don't have permission to do this.",
  RATE_LIMITED: "You're going too fast. Try again in a few seconds.",
  SESSION_NOT_FOUND: "Class not found.",
  SESSION_CLOSED: "This class has ended.",
  SESSION_BUSY: "Lots of questions are coming in right now. Try again shortly.",
  SESSION_FULL: "This class has reached the maximum number of questions.",
  NOT_A_PARTICIPANT: "Please rejoin the class with the code.",
  QUESTION_TOO_SHORT: "Your question is too short.",
  QUESTION_TOO_LONG: "Your question is too long.",
  DUPLICATE_QUESTION: "This question has already been asked.",
  QUESTION_NOT_FOUND: "Question not found.",
  QUESTION_NOT_VOTABLE: "This question can no longer be voted on.",
  TITLE_TOO_LONG: "The title is too long.",
  CODE_GENERATION_FAILED: "Couldn't create the class. Please try again.",
  SITE_LOCKED: "Tavrolin is not available right now.",
  POLL_NOT_FOUND: "This poll is no longer available.",
  POLL_CLOSED: "This poll is closed.",
  ALREADY_VOTED: "You already voted in this poll.",
  INVALID_OPTION: "Choose one of the answers.",
  POLL_QUESTION_EMPTY: "Write the poll question first.",
  POLL_QUESTION_TOO_LONG: "The poll question is too long.",
  POLL_OPTION_TOO_LONG: "One of the answers is too long.",
  POLL_OPTIONS_COUNT: "A poll needs 2 to 4 answers.",
  POLL_OPTIONS_DUPLICATE: "Two answers are the same.",
  MESSAGE_EMPTY: "Type a message first.",
  MESSAGE_TOO_LONG: "Your message is too long.",
  MESSAGE_NOT_FOUND: "Message not found.",
  INVALID_REACTION: "Reaction not available.",
  NICKNAME_FAILED: "Couldn't join the chat. Please try again.",
  REMOTE_NOT_FOUND: "This remote is not active. Scan the remote QR code again.",
} as const satisfies Record<string, string>;

export type ErrorCode = keyof typeof errorMessages;

export const noConnectionMessage = "No connection. Check your network.";
export const genericErrorMessage = "Something went wrong. Please try again.";

function messageOf(error: unknown): string | undefined {
  if (error === null || typeof error !== "object") return undefined;
  const message = (error as { message?: unknown }).message;
  return typeof message === "string" ? message : undefined;
}

/** The backend code carried by an error, when its message is exactly one of the known codes. */
export function errorCodeOf(error: unknown): ErrorCode | undefined {
  const message = messageOf(error);
  if (message !== undefined && Object.hasOwn(errorMessages, message)) return message as ErrorCode;
  return undefined;
}

// Chromium and Firefox name fetch in a failed request's text, WebKit says "Load failed", and the
// client library marks every network failure with status 0 whatever the engine says.
function isNetworkFailure(error: unknown, message: string | undefined): boolean {
  if (message !== undefined) {
    const lower = message.toLowerCase();
    if (lower.includes("fetch") || lower.includes("load failed")) return true;
  }
  return (error as { status?: unknown }).status === 0;
}

/** The sentence to show for an error (or for none). Never throws. */
export function errorMessage(error: unknown): string {
  try {
    const code = errorCodeOf(error);
    if (code) return errorMessages[code];
    if (error !== null && typeof error === "object" && isNetworkFailure(error, messageOf(error))) {
      return noConnectionMessage;
    }
  } catch {
    // A hostile getter on the error must not take the caller down with it.
  }
  return genericErrorMessage;
}
