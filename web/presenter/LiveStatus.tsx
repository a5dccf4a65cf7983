import { memo } from "react";

/** The connection pill of the card and the panel's header. */
export const LiveStatus = memo(function LiveStatus({ connected }: { connected: boolean }) {
  return (
    <span className={connected ? "tv-status" : "tv-status is-offline"}>
      <span className="tv-dot" />
      {connected ? "Live now" : "Reconnecting…"}
    </span>
  );
});
