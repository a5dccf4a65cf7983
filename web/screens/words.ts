// Counted words take the singular for exactly one and the plural for everything else, zero included.

export function counted(n: number, singular: string, plural: string): string {
  return `${n} ${n === 1 ? singular : plural}`;
}
