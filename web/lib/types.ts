// Row and value types shared by every part of the front end. Times travel as ISO 8601 text.

export type SessionStatus = "active" | "closed";

export interface SessionRow {
  id: string;
  code: string;
  title: string | null;
  status: SessionStatus;
  created_at: string;
  closed_at: string | null;
  expires_at: string;
}

export type QuestionStatus = "active" | "answered" | "hidden";

export interface QuestionRow {
  id: string;
  session_id: string;
  body: string;
  status: QuestionStatus;
  votes_count: number;
  created_at: string;
  answered_at: string | null;
}

export type PollStatus = "open" | "closed";

export interface PollRow {
  id: string;
  status: PollStatus;
  question: string;
  options: string[];
  counts: number[];
  total: number;
}

export type ReactionKey = "like" | "love" | "laugh" | "wow" | "think";

/** Per reaction key, how many students reacted. */
export type ReactionCounts = Partial<Record<ReactionKey, number>>;

export type Theme = "dark" | "light";

export type RemoteCommand = "up" | "down" | "open" | "close" | "answer";

export type RealtimeStatus = "connecting" | "live" | "offline";
