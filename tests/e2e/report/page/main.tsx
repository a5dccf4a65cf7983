// The report's components on the two screens that place them, over a stand-in class controller:
// the browser download and the screenshots need them without a backend or a whole class.
// Query: view=ended|past, theme=dark|light.

import { createRoot } from "react-dom/client";
import type { Lab, PastClassEntry } from "../../../../web/lab/labTypes";
import type { QuestionRow, SessionRow } from "../../../../web/lib/types";
import { ClassEndedScreen } from "../../../../web/screens/ClassEndedScreen";
import { PastClassesScreen } from "../../../../web/screens/PastClassesScreen";
import "../../../../web/ui/base.css";

const params = new URLSearchParams(location.search);
const theme = params.get("theme") === "light" ? "light" : "dark";

const session: SessionRow = {
  id: "harness-1",
  code: "KQ7P2M",
  title: null,
  status: "closed",
  created_at: "2025-03-03T14:05:00Z",
  closed_at: "2025-03-03T14:50:00Z",
  expires_at: "2025-04-02T14:05:00Z",
};

const questions: QuestionRow[] = [
  ["Why does ice float on water?", 4, "answered"],
  ["Can we get the slides after class?", 2, "active"],
  ["Is this on the exam?", 0, "hidden"],
].map(([body, votes, status], i) => ({
  id: `q-${i}`,
  session_id: session.id,
  body: body as string,
  status: status as QuestionRow["status"],
  votes_count: votes as number,
  created_at: `2025-03-03T14:${10 + i}:00Z`,
  answered_at: null,
}));

const past: PastClassEntry[] = [
  { session, questions: 2, answered: 1, votes: 6 },
  {
    session: { ...session, id: "harness-2", code: "ZX9ABC", created_at: "2025-02-24T09:00:00Z", closed_at: null },
    questions: 0,
    answered: 0,
    votes: 0,
  },
];

const lab = {
  snapshot: { theme },
  loadQuestions: async () => questions,
  loadPastClasses: async () => past,
} as unknown as Lab;

const tip = "Tip: Ctrl+Alt+A shows or hides the panel during class.";
const view =
  params.get("view") === "past" ? (
    <PastClassesScreen lab={lab} tip={tip} onBack={() => undefined} />
  ) : (
    <ClassEndedScreen lab={lab} session={session} tip={tip} onNewClass={() => undefined} onPastClasses={() => undefined} />
  );

createRoot(document.getElementById("root")!).render(view);
(window as unknown as { harnessSession: SessionRow }).harnessSession = session;
