// What the class sees over the slides: the panel and its add-ons, all drawn from one snapshot.

import { useCallback, useMemo, useRef } from "react";
import type { LabCommand, Snapshot } from "../lab/labTypes";
import { isNativeShell } from "../lib/shell";
import type { SessionRow } from "../lib/types";
import { formatCode, formatJoinLabel, studentJoinUrl } from "../lib/vocabulary";
import { AutoScroller } from "./AutoScroller";
import { CloseMenu } from "./CloseMenu";
import { PanelLayoutControls } from "./PanelLayoutControls";
import { PhoneRemote } from "./PhoneRemote";
import { PresenterPanel } from "./PresenterPanel";
import { PresenterPoll } from "./PresenterPoll";
import { usePresenterScale } from "./usePresenterScale";
import { toViewQuestions, type ViewQuestion } from "./viewQuestions";
import "./presenter.css";

export interface PresenterLayerProps {
  snapshot: Snapshot;
  session: SessionRow;
  send: (command: LabCommand) => void;
  /** Whether the close menu belongs here; only the desktop shell can quit. */
  native?: boolean;
}

export function PresenterLayer({ snapshot, session, send, native = isNativeShell }: PresenterLayerProps) {
  const host = useRef<HTMLDivElement>(null);
  const scale = usePresenterScale();

  // Each snapshot carries a fresh copy of every row; handing the last list in keeps the records
  // that did not change, so only their rows render again.
  const lastViews = useRef<ViewQuestion[] | undefined>(undefined);
  const questions = useMemo(() => {
    const views = toViewQuestions(snapshot.questions ?? [], lastViews.current);
    lastViews.current = views;
    return views;
  }, [snapshot.questions]);

  // The callbacks keep their identity for the layer's life, so memoised rows never re-render for them.
  const sendRef = useRef(send);
  sendRef.current = send;
  const onAnswer = useCallback((id: string) => sendRef.current({ type: "set-status", id, status: "answered" }), []);
  const onReopen = useCallback((id: string) => sendRef.current({ type: "set-status", id, status: "active" }), []);
  const onEndSession = useCallback(() => sendRef.current({ type: "end-session" }), []);
  const stableSend = useCallback((command: LabCommand) => sendRef.current(command), []);

  const studentWebUrl = snapshot.studentWebUrl;
  const code = formatCode(session.code);
  const joinUrl = studentJoinUrl(studentWebUrl, session.code);
  const joinLabel = formatJoinLabel(studentWebUrl);

  return (
    <div ref={host} style={{ display: "contents" }}>
      <PresenterPanel
        code={code}
        joinUrl={joinUrl}
        joinLabel={joinLabel}
        connected={snapshot.realtimeStatus === "live"}
        questions={questions}
        onAnswer={onAnswer}
        onReopen={onReopen}
        onEndSession={onEndSession}
        theme={snapshot.theme}
        scale={scale}
        reactions={snapshot.reactions}
      />
      <PresenterPoll host={host} state={snapshot.poll} send={stableSend} />
      <PanelLayoutControls host={host} scale={scale} />
      <AutoScroller host={host} />
      {native && <CloseMenu host={host} send={stableSend} />}
      <PhoneRemote host={host} questions={questions} remote={snapshot.remote} send={stableSend} />
    </div>
  );
}
