// The presenter layer over a stand-in snapshot, steered from the test through `window.presenter`:
// phone-remote commands arrive as they would in the overlay, in new snapshots.
// Query: open=<number of open questions>.

import { useState } from "react";
import { createRoot } from "react-dom/client";
import type { Snapshot } from "../../../../web/lab/labTypes";
import type { RemoteCommand } from "../../../../web/lib/types";
import { PresenterLayer } from "../../../../web/presenter/PresenterLayer";
import { question, session, snapshot } from "../../../../web/presenter/testing/snapshots";
import "../../../../web/ui/base.css";
import "../../../../web/ui/theme.css";

const open = Number(new URLSearchParams(location.search).get("open") ?? "8");
// Auto-scroll would move the list on its own; the remote pauses it, but not for a slow test's whole run.
localStorage.setItem("ltpzxbwe-msciqmjlcj.autoscroll", "off");

const questions = [
  ...Array.from({ length: open }, (_, i) => question(`Open question number ${i + 1}`, { minute: i })),
  ...["First answered one", "Second answered one"].map((body, i) =>
    question(body, { minute: i, status: "answered", answered_at: "2026-03-02T09:00:00.000Z" }),
  ),
];

interface Presenter {
  remote(command: RemoteCommand): void;
}

function Page() {
  const [state, setState] = useState<Snapshot>(() => snapshot({ questions }));
  (window as unknown as { presenter: Presenter }).presenter = {
    remote: (command) =>
      setState((s) => {
        const seq = (s.remote.last?.seq ?? 0) + 1;
        return { ...s, remote: { ...s.remote, last: { seq, command } } };
      }),
  };
  return <PresenterLayer snapshot={state} session={session} send={() => undefined} native={false} />;
}

createRoot(document.getElementById("root")!).render(<Page />);
