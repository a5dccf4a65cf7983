import { useEffect, useRef, useState } from "react";
import QRCode from "qrcode";

export interface QrProps {
  value: string;
  size: number;
}

// The code has no background and no quiet zone: every caller puts it on a white tile.
const encoderOptions = {
  type: "svg",
  errorCorrectionLevel: "L",
  margin: 0,
  color: { dark: "#0F172A", light: "#0000" },
} as const;

function scalable(svg: string): string {
  return svg.replace(/^<svg\b/, '<svg shape-rendering="crispEdges" width="100%" height="100%"');
}

/** A square QR code of `value`, upper-cased so that links fit the denser alphanumeric mode. */
export function Qr({ value, size }: QrProps) {
  const [markup, setMarkup] = useState("");
  // Encodings are applied in the order they started, so a slow early one never overwrites a later one.
  const applied = useRef<Promise<void>>(Promise.resolve());
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (!value) return;
    const encoding = QRCode.toString(value.toUpperCase(), encoderOptions);
    applied.current = applied.current.then(() =>
      encoding.then(
        (svg) => {
          if (mounted.current) setMarkup(scalable(svg));
        },
        () => {
          // Too long for any code: keep showing the last one.
        },
      ),
    );
  }, [value]);

  return (
    <div
      role="img"
      aria-label={`QR code for ${value}`}
      style={{ width: size, height: size }}
      dangerouslySetInnerHTML={{ __html: markup }}
    />
  );
}
