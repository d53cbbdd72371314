// What a process tree costs: CPU time from /proc/<pid>/stat and proportional set
// size from /proc/<pid>/smaps_rollup, summed over a process and its descendants.
import { readdirSync, readFileSync } from 'node:fs';

const TICKS_PER_SECOND = 100; // USER_HZ on Linux

function stat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
  // The command name may hold spaces and parentheses: fields start after the last ')'.
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return { ppid: Number(fields[1]), utime: Number(fields[11]), stime: Number(fields[12]) };
}

function isListener(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').includes('--summon-listener');
  } catch {
    return false;
  }
}

/**
 * The pid and every descendant's pid, except a resident listener the app started
 * (a process of its own, measured on its own).
 */
export function processTree(pid) {
  const parents = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      parents.set(Number(d), stat(d).ppid);
    } catch {
      // ended while we looked
    }
  }
  const tree = [pid];
  for (let i = 0; i < tree.length; i++) for (const [p, pp] of parents) if (pp === tree[i] && !isListener(p)) tree.push(p);
  return tree;
}

/** CPU seconds (user + system) used so far by the tree. */
export function cpuSeconds(pid) {
  let ticks = 0;
  for (const p of processTree(pid)) {
    try {
      const s = stat(p);
      ticks += s.utime + s.stime;
    } catch {
      // ended while we looked
    }
  }
  return ticks / TICKS_PER_SECOND;
}

/** Proportional set size of the tree, in MB. */
export function pssMB(pid) {
  let kb = 0;
  for (const p of processTree(pid)) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'));
      if (m) kb += Number(m[1]);
    } catch {
      // ended while we looked
    }
  }
  return kb / 1024;
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** Proportional set size of the mappings of `pid` whose path matches `pattern`, in MB. */
export function mappedPssMB(pid, pattern) {
  let kb = 0;
  let matching = false;
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    if (/^[0-9a-f]+-[0-9a-f]+ /.test(line)) matching = pattern.test(line);
    else if (matching && line.startsWith('Pss:')) kb += Number(line.split(/\s+/)[1]);
  }
  return kb / 1024;
}
