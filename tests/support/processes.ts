// Processes as /proc shows them: the program's web and network processes are its descendants, and
// the e2e driver, the backend tests and the benchmarks all need to find them or to see one end.

import { readdirSync, readFileSync } from "node:fs";

function childrenByParent(): Map<number, number[]> {
  const children = new Map<number, number[]>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      // The command name may hold spaces and parentheses; the fields after its last ")" do not.
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      children.set(ppid, [...(children.get(ppid) ?? []), Number(entry)]);
    } catch {
      // gone while we looked
    }
  }
  return children;
}

function below(start: number[], children: Map<number, number[]>): number[] {
  const found: number[] = [];
  const queue = [...start];
  while (queue.length) {
    const next = queue.shift()!;
    found.push(next);
    queue.push(...(children.get(next) ?? []));
  }
  return found;
}

/** Every process below `pid` (children, grandchildren, …), without `pid` itself. */
export function descendantsOf(pid: number): number[] {
  const children = childrenByParent();
  return below(children.get(pid) ?? [], children);
}

/** `pids` and every process below them. */
export function withDescendants(pids: number[]): number[] {
  return below(pids, childrenByParent());
}

/** Whether a process with this id still exists. */
export function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}
