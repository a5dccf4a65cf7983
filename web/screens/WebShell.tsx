import "../ui/theme.css";

/** Root of the browser variant. */
export default function WebShell() {
  return <div className="tv" data-root="web" />;
}
