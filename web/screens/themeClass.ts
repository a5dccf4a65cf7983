import type { Theme } from "../lib/types";

/** The classes of a themed screen root: `tv`, its own family, and `tv-light` for the light theme. */
export function themedRoot(theme: Theme, family: string): string {
  return theme === "light" ? `tv ${family} tv-light` : `tv ${family}`;
}
