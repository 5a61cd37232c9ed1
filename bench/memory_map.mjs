// Where the application's memory goes beside the bare window with the same
// page files: launches each once (the application signed in, as in
// shell_bench.mjs), waits as shell_bench.mjs does before it reads memory,
// and prints, for each process, the mappings whose PSS differs by more than
// 100 KiB (a library, the heap, X shared memory, ...), largest difference
// first. Run with the environment bench/run.sh sets:
//   node bench/memory_map.mjs
import fs from 'node:fs';
import { launchApp } from '../tests/e2e/harness/app.mjs';
import { processName, processTree } from '../tests/e2e/harness/proc.mjs';
import { programs } from '../tests/e2e/harness/programs.mjs';
import { waitForStartup } from '../tests/e2e/harness/session.mjs';
import { makeProfile } from '../tests/e2e/harness/world.mjs';
import { settledPss, startSignedInWorld } from './signed_in_world.mjs';

// PSS in KiB per mapping of one process, keyed by file name and permissions.
function pssByMapping(pid) {
  const byMapping = new Map();
  let name = null;
  for (const line of fs.readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = line.match(/^[0-9a-f]+-[0-9a-f]+ (\S+) \S+ \S+ \S+\s*(.*)$/);
    if (head) {
      name = `${head[2].split('/').at(-1) || '[anon]'} ${head[1]}`;
      continue;
    }
    const pss = line.match(/^Pss:\s+(\d+) kB/);
    if (pss) byMapping.set(name, (byMapping.get(name) ?? 0) + Number(pss[1]));
  }
  return byMapping;
}

async function snapshot(world, name, binary, env) {
  const app = await launchApp(world, { binary, profile: makeProfile(world.root, name), env });
  try {
    await app.driver.wait(() => app.driver.executeScript('return document.readyState === "complete"'), 30_000);
    const loadedAt = Date.now();
    if (binary === programs.app) await waitForStartup(app.driver);
    await settledPss(app.pid(), loadedAt);
    // The program first, then its WebKit processes by name.
    const [program, ...children] = processTree(app.pid());
    const kinds = new Map([['program', pssByMapping(program)]]);
    for (const pid of children) kinds.set(processName(pid), pssByMapping(pid));
    return kinds;
  } finally {
    await app.quit();
  }
}

const world = await startSignedInWorld();
try {
  const bare = await snapshot(world, 'bare', process.env.QV_BENCH_BARE, { QV_BARE_PAGE_DIR: process.env.QV_BENCH_PAGE_DIR });
  const app = await snapshot(world, 'app', programs.app, {});
  const total = (m) => [...m.values()].reduce((a, b) => a + b, 0);
  for (const [kind, mine] of app) {
    const theirs = bare.get(kind) ?? new Map();
    console.log(`== ${kind}: ${(total(theirs) / 1024).toFixed(1)} MiB bare, ${(total(mine) / 1024).toFixed(1)} MiB application`);
    console.log('difference (KiB)   bare  application  mapping');
    const names = [...new Set([...theirs.keys(), ...mine.keys()])];
    const rows = names
      .map((n) => [n, theirs.get(n) ?? 0, mine.get(n) ?? 0])
      .filter(([, a, b]) => Math.abs(b - a) > 100)
      .sort((x, y) => y[2] - y[1] - (x[2] - x[1]));
    for (const [n, a, b] of rows) console.log(`${String(b - a).padStart(16)} ${String(a).padStart(6)} ${String(b).padStart(12)}  ${n}`);
  }
} finally {
  await world.stop();
}
