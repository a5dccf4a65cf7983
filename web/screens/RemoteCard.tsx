import type { Lab } from "../lab/labTypes";
import { PhoneIcon } from "../ui/icons";
import { Qr } from "../ui/Qr";

export interface RemoteCardProps {
  lab: Lab;
}

/** The phone-remote QR code, on the one screen the class never sees. */
export function RemoteCard({ lab }: RemoteCardProps) {
  const { url, creating, error } = lab.snapshot.remote;
  const request = () => lab.dispatch({ type: "create-remote" });

  return (
    <section className="tv-ip-remote" aria-labelledby="tv-ip-remote-title">
      {url ? (
        <div className="tv-ip-remote-qr">
          <Qr value={url} size={132} />
        </div>
      ) : (
        <div className="tv-ip-remote-icon">
          <PhoneIcon width={18} height={22} />
        </div>
      )}
      <div className="tv-ip-remote-text">
        <h2 id="tv-ip-remote-title">Use your phone as a remote</h2>
        <p>
          Move between the questions, mark them answered and open or close the panel from anywhere in the room. This screen isn't
          projected, so it's the safest place to scan the code.
        </p>
        {error && <p className="tv-ip-remote-error">{error}</p>}
        {url ? (
          <button type="button" className="tv-ip-remote-link" disabled={creating} aria-busy={creating} onClick={request}>
            New code (disconnects the old phone)
          </button>
        ) : (
          <button type="button" className="tv-ip-remote-btn" disabled={creating} aria-busy={creating} onClick={request}>
            {creating ? "Creating…" : error ? "Try again" : "Show the remote QR code"}
          </button>
        )}
      </div>
    </section>
  );
}
