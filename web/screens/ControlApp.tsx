import "../ui/theme.css";

/** Root of the control window. */
export default function ControlApp() {
  return <div className="tv" data-root="control" />;
}
