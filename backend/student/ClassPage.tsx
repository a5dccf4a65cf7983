// A class as a student takes part in it: join by the code of the address, then the live room.
import { useMemo, useState, type ReactNode } from "react";
import type { SupabaseClient } from "@supabase/supabase-js";
import { formatCode } from "../../web/lib/vocabulary";
import type { QuestionRow, SessionRow } from "../../web/lib/types";
import { AskBox } from "./AskBox";
import { PollCard } from "./PollCard";
import { QuestionItem } from "./QuestionItem";
import { useClassroom } from "./useClassroom";
import { useJoin } from "./useJoin";

export const endedText = "This class has ended.";
export const endedNote = "Thanks for taking part. You can no longer ask, vote or react here.";

type Order = "top" | "new";

export function sortQuestions(questions: readonly QuestionRow[], order: Order): QuestionRow[] {
  const newest = (a: QuestionRow, b: QuestionRow) => (a.created_at < b.created_at ? 1 : a.created_at > b.created_at ? -1 : 0);
  const list = [...questions];
  return order === "new" ? list.sort(newest) : list.sort((a, b) => b.votes_count - a.votes_count || newest(a, b));
}

function Frame({ heading, children }: { heading: string; children: ReactNode }) {
  return (
    <main className="tv tv-page">
      <header className="tv-top">
        <h1 className="tv-title">{heading}</h1>
      </header>
      {children}
    </main>
  );
}

function Ended() {
  return (
    <section className="tv-ended" role="status">
      <h2>{endedText}</h2>
      <p>{endedNote}</p>
      <a className="tv-btn" href="/join">
        Join another class
      </a>
    </section>
  );
}

export function ClassPage({ client, code }: { client: SupabaseClient; code: string }) {
  const join = useJoin(client, code);
  const heading = formatCode(code);
  if (join.phase === "joining")
    return (
      <Frame heading={heading}>
        <p className="tv-wait" role="status">
          Joining the class…
        </p>
      </Frame>
    );
  if (join.phase === "ended")
    return (
      <Frame heading={heading}>
        <Ended />
      </Frame>
    );
  if (join.phase === "failed")
    return (
      <Frame heading={heading}>
        <section className="tv-card" role="alert">
          <p className="tv-note is-error">{join.message}</p>
          <div className="tv-actions">
            <button type="button" className="tv-btn is-primary" onClick={() => window.location.reload()}>
              Try again
            </button>
            <a className="tv-btn" href="/join">
              Enter a code
            </a>
          </div>
        </section>
      </Frame>
    );
  return <Room client={client} session={join.session} />;
}

function Room({ client, session }: { client: SupabaseClient; session: SessionRow }) {
  const room = useClassroom(client, session);
  const [order, setOrder] = useState<Order>("top");
  const sorted = useMemo(() => sortQuestions(room.questions, order), [room.questions, order]);
  const heading = session.title || formatCode(session.code);
  const count = room.questions.length;

  return (
    <Frame heading={heading}>
      {!room.ended && (
        <p className={`tv-live is-${room.status}`} role="status">
          {room.status === "live" ? "Live" : room.status === "connecting" ? "Connecting…" : "Reconnecting…"}
        </p>
      )}
      {room.ended && <Ended />}
      {room.poll && (room.poll.status === "open" ? !room.ended : true) && (
        <PollCard poll={room.poll} answered={room.marks.polls[room.poll.id]} disabled={room.ended} onAnswer={room.answerPoll} />
      )}
      {!room.ended && <AskBox disabled={false} onAsk={room.ask} />}
      <section className="tv-list" aria-labelledby="tv-list-title">
        <div className="tv-list-head">
          <h2 id="tv-list-title">
            {count} {count === 1 ? "question" : "questions"}
          </h2>
          <div className="tv-order" role="group" aria-label="Order">
            <button type="button" aria-pressed={order === "top"} className={order === "top" ? "is-active" : ""} onClick={() => setOrder("top")}>
              Most voted
            </button>
            <button type="button" aria-pressed={order === "new"} className={order === "new" ? "is-active" : ""} onClick={() => setOrder("new")}>
              Newest
            </button>
          </div>
        </div>
        {count === 0 ? (
          <p className="tv-empty">No questions yet. Be the first to ask.</p>
        ) : (
          <ul className="tv-questions">
            {sorted.map((question) => (
              <QuestionItem
                key={question.id}
                question={question}
                counts={room.reactions.get(question.id)}
                voted={room.marks.votes.includes(question.id)}
                mine={room.marks.reactions[question.id] ?? []}
                disabled={room.ended}
                onVote={room.vote}
                onReact={room.react}
              />
            ))}
          </ul>
        )}
      </section>
    </Frame>
  );
}
