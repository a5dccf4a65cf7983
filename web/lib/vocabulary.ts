// Names, tables and link builders on which the control window, the browser page and the overlay
// window must agree. Pure, so the overlay can load them without the backend client.

import type { ReactionKey, RemoteCommand } from "./types";

/** Column selection of every read of whole question rows. */
export const questionColumns = "id, session_id, body, status, votes_count, created_at, answered_at";

export interface ReactionKind {
  key: ReactionKey;
  emoji: string;
  label: string;
}

export const reactionKinds: readonly ReactionKind[] = Object.freeze([
  { key: "like", emoji: "\u{1F44D}", label: "Like" },
  { key: "love", emoji: "\u2764\uFE0F", label: "Love" },
  { key: "laugh", emoji: "\u{1F602}", label: "Funny" },
  { key: "wow", emoji: "\u{1F62E}", label: "Wow" },
  { key: "think", emoji: "\u{1F914}", label: "Hmm" },
]);

export const remoteCommands: readonly RemoteCommand[] = Object.freeze(["up", "down", "open", "close", "answer"]);

/** The snapshot, sent by the control window to the window `overlay`. */
export const labStateEvent = "lab:state";
/** A lab command, sent by the overlay window to the window `control`. */
export const labCommandEvent = "lab:command";

function withoutTrailingSlashes(text: string): string {
  return text.replace(/\/+$/, "");
}

// encodeURIComponent throws on a lone surrogate; a code never holds one, but a builder must not fail.
function encodeComponent(text: string): string {
  return encodeURIComponent(text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, "\uFFFD"));
}

/** The student join link of a class. */
export function studentJoinUrl(base: string, code: string): string {
  return `${withoutTrailingSlashes(base)}/s/${encodeComponent(code)}`;
}

/** The join address as written for students: no scheme, ending in "/join". */
export function formatJoinLabel(base: string): string {
  return `${withoutTrailingSlashes(base.replace(/^https?:\/\//, ""))}/join`;
}

/** A six-character code is shown as XXX-XXX; any other length unchanged. */
export function formatCode(code: string): string {
  const chars = Array.from(code);
  return chars.length === 6 ? `${chars.slice(0, 3).join("")}-${chars.slice(3).join("")}` : code;
}

/** The phone-remote link of a session's remote token. */
export function remoteUrl(base: string, token: string): string {
  return `${withoutTrailingSlashes(base)}/r/${token}`;
}

/** The name of a session's live channel. */
export function sessionChannelName(sessionId: string): string {
  return `session:${sessionId}`;
}

/** The name of a session's phone-remote channel. */
export function remoteChannelName(sessionId: string): string {
  return `remote:${sessionId}`;
}
