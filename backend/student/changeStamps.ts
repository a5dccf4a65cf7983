// Which answers are still news. The phone stamps every change it shows; an answer then applies to a
// thing only when nothing changed that thing after the answer's request was sent, so an answer
// that arrives late never undoes what the phone learned meanwhile.

export class ChangeStamps {
  private last = 0;
  private readonly byKey = new Map<string, number>();

  /** The stamp to keep with a request when it is sent. */
  now(): number {
    return this.last;
  }

  changed(key: string): void {
    this.last += 1;
    this.byKey.set(key, this.last);
  }

  changedSince(key: string, stamp: number): boolean {
    return (this.byKey.get(key) ?? 0) > stamp;
  }

  keysChangedSince(stamp: number): Set<string> {
    const keys = new Set<string>();
    for (const [key, at] of this.byKey) if (at > stamp) keys.add(key);
    return keys;
  }
}
