import "../ui/theme.css";

/** Root of the overlay window. */
export default function OverlayApp() {
  return null;
}
