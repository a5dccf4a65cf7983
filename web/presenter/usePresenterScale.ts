import { useEffect, useState } from "react";

/** The layer's zoom for a window of this inner size in CSS pixels. */
export function presenterScale(width: number, height: number): number {
  return Math.max(0.45, Math.min(0.8, (width - 40) / 1460, (height - 40) / 770));
}

function currentScale(): number {
  return presenterScale(window.innerWidth, window.innerHeight);
}

/** The layer scale, followed on every resize of the window. */
export function usePresenterScale(): number {
  const [scale, setScale] = useState(currentScale);
  useEffect(() => {
    const update = () => setScale(currentScale());
    update();
    window.addEventListener("resize", update);
    return () => window.removeEventListener("resize", update);
  }, []);
  return scale;
}
