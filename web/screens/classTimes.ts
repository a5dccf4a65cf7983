// Day and time of a class in the machine's own time zone, written the British way.

const dayFormat = new Intl.DateTimeFormat("en-GB", { day: "numeric", month: "short", year: "numeric" });
const timeFormat = new Intl.DateTimeFormat("en-GB", { hour: "2-digit", minute: "2-digit", hourCycle: "h23" });

function formatWith(format: Intl.DateTimeFormat, iso: string): string {
  const when = new Date(iso);
  // A row with a time the engine cannot read still lists; its raw text beats a broken screen.
  return Number.isNaN(when.getTime()) ? iso : format.format(when);
}

/** For example "5 Mar 2025". */
export function formatClassDay(iso: string): string {
  return formatWith(dayFormat, iso);
}

/** For example "09:05". */
export function formatClassTime(iso: string): string {
  return formatWith(timeFormat, iso);
}
