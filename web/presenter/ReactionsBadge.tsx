import { memo } from "react";
import type { ReactionCounts } from "../lib/types";
import { summariseReactions } from "./viewQuestions";

export { hasReactions } from "./viewQuestions";

/** The students' reactions to one question: the three commonest emoji and the total. */
export const ReactionsBadge = memo(function ReactionsBadge({ counts }: { counts?: ReactionCounts | null }) {
  const summary = summariseReactions(counts);
  if (!summary) return null;
  return (
    <span className="tv-rx" aria-label={summary.label}>
      <span className="tv-rx-emoji" aria-hidden="true">
        {summary.emoji}
      </span>
      {summary.total}
    </span>
  );
});
