// Processes as /proc shows them: who is whose child, what runs, how much
// memory a process tree holds.
import fs from 'node:fs';

import { waitUntil } from './wait.mjs';

function eachProcess() {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      found.push({ pid: Number(entry), state: fields[0], ppid: Number(fields[1]) });
    } catch {
      // ended while we looked
    }
  }
  return found;
}

// The child of `parentPid` that runs `binary`, if any.
export function childRunning(parentPid, binary) {
  const real = fs.realpathSync(binary);
  for (const { pid, ppid } of eachProcess()) {
    if (ppid !== parentPid) continue;
    try {
      if (fs.readlinkSync(`/proc/${pid}/exe`) === real) return pid;
    } catch {
      // ended while we looked
    }
  }
  return undefined;
}

// `pid` and all its descendants.
export function processTree(pid) {
  const children = new Map();
  for (const p of eachProcess()) {
    if (!children.has(p.ppid)) children.set(p.ppid, []);
    children.get(p.ppid).push(p.pid);
  }
  const tree = [pid];
  for (let i = 0; i < tree.length; i++) tree.push(...(children.get(tree[i]) ?? []));
  return tree;
}

// Proportional set size of one process, in KiB (0 once it has ended).
export function pssKiB(pid) {
  try {
    const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(rollup.match(/^Pss:\s+(\d+) kB/m)[1]);
  } catch {
    return 0;
  }
}

// The same for the whole tree.
export function treePssKiB(pid) {
  return processTree(pid).reduce((sum, p) => sum + pssKiB(p), 0);
}

export function processName(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
}

function isRunning(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

// Resolves once `pid` has ended (or is a zombie waiting for its parent).
export function waitForProcessEnd(pid, timeoutMs) {
  return waitUntil(() => !isRunning(pid), `the end of process ${pid}`, timeoutMs);
}
