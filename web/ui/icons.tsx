// Small inline icons, drawn in the current text colour and hidden from assistive technology.

interface IconProps {
  size?: number;
}

const stroked = {
  fill: "none",
  stroke: "currentColor",
} as const;

export function CheckIcon({ size = 16 }: IconProps) {
  return (
    <svg aria-hidden="true" width={size} height={size} viewBox="0 0 16 16" {...stroked}>
      <path d="M2.5 8.5l3.6 3.4 7.4-8" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

export function DoubleCheckIcon({ size = 18 }: IconProps) {
  return (
    <svg aria-hidden="true" width={size} height={Math.round(size * 0.67)} viewBox="0 0 18 12" {...stroked}>
      <path d="M1 6.5l3.2 3.2L11 2.5" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round" />
      <path d="M7.2 9.4l.3.3L14.3 2.5" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

export function CloseIcon({ size = 16 }: IconProps) {
  return (
    <svg aria-hidden="true" width={size} height={size} viewBox="0 0 16 16" {...stroked}>
      <path d="M3.5 3.5l9 9M12.5 3.5l-9 9" strokeWidth={2} strokeLinecap="round" />
    </svg>
  );
}

export function UndoIcon({ size = 16 }: IconProps) {
  return (
    <svg aria-hidden="true" width={size} height={size} viewBox="0 0 16 16" {...stroked}>
      <path
        d="M5.5 2.5L2 6l3.5 3.5M2.5 6H10a3.5 3.5 0 010 7H7.5"
        strokeWidth={2}
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}

export function ExpandIcon({ size = 16 }: IconProps) {
  return (
    <svg aria-hidden="true" width={size} height={size} viewBox="0 0 16 16" {...stroked}>
      <path
        d="M9.5 2.5h4v4M13.5 2.5L9 7M6.5 13.5h-4v-4M2.5 13.5L7 9"
        strokeWidth={2}
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}

export function LockIcon({ size = 14 }: IconProps) {
  return (
    <svg aria-hidden="true" width={size} height={size} viewBox="0 0 16 16" {...stroked}>
      <rect x={3} y={7} width={10} height={7} rx={2} strokeWidth={1.6} />
      <path d="M5.5 7V5.2a2.5 2.5 0 015 0V7" strokeWidth={1.6} />
    </svg>
  );
}

export function PlayIcon({ size = 26 }: IconProps) {
  return (
    <svg aria-hidden="true" width={size} height={size} viewBox="0 0 24 24">
      <path d="M6 3.6L21 12 6 20.4z" fill="currentColor" stroke="currentColor" strokeWidth={1.2} strokeLinejoin="round" />
    </svg>
  );
}

export function VoteIcon() {
  return (
    <svg aria-hidden="true" width={10} height={9} viewBox="0 0 9 8">
      <path d="M4.5 0.6L8.6 7.4H0.4z" fill="currentColor" stroke="currentColor" strokeWidth={0.6} strokeLinejoin="round" />
    </svg>
  );
}

interface PhoneIconProps {
  width?: number;
  height?: number;
}

/** The one phone drawing of every phone-remote button; each place draws it at its own size. */
export function PhoneIcon({ width = 16, height = 20 }: PhoneIconProps) {
  return (
    <svg aria-hidden="true" width={width} height={height} viewBox="0 0 16 20" {...stroked} strokeWidth={1.8}>
      <rect x={2.5} y={1} width={11} height={18} rx={2.5} />
      <path d="M6.5 15.5h3" strokeLinecap="round" />
    </svg>
  );
}

/** Two opposed arrows: moves the presenter panel to the other side of the screen. */
export function SwapIcon() {
  return (
    <svg aria-hidden="true" width={18} height={16} viewBox="0 0 18 16" {...stroked}>
      <path
        d="M2 5h13M11.5 1.5L15 5l-3.5 3.5M16 11H3M6.5 7.5L3 11l3.5 3.5"
        strokeWidth={1.9}
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}

/** The auto-scroll switch's arrow. */
export function ArrowUpIcon() {
  return (
    <svg aria-hidden="true" width={14} height={16} viewBox="0 0 14 16" {...stroked}>
      <path d="M7 1.5v13M3 5.5l4-4 4 4" strokeWidth={1.9} strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}
