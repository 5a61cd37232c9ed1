// Whole-process figures of the desktop application beside a bare WebKitGTK
// window (bare-window) that draws the same way, once loading the application's
// built page files and once an empty inline page, measured the same way in
// one run:
//   start-up   process launch to the page's DOMContentLoaded (its scripts have
//              run), from the page's own navigation timing
//   memory     PSS of the whole process tree (the program and its WebKit
//              processes) from two seconds after the page has loaded, once
//              memory has settled
//   round trip one bridge call answered by the native side, 2,000 in a row
// Every program is started by WebKitWebDriver in a private Xvfb display and
// D-Bus session, each launch with a fresh profile. With QV_BENCH_BUSY=1 the
// run keeps every core busy (one spinning process per core) throughout.
import { spawn } from 'node:child_process';
import os from 'node:os';
import { launchApp } from '../tests/e2e/harness/app.mjs';
import { processName, processTree, pssKiB } from '../tests/e2e/harness/proc.mjs';
import { programs } from '../tests/e2e/harness/programs.mjs';
import { makeProfile } from '../tests/e2e/harness/world.mjs';
import { settledPss, startSignedInWorld } from './signed_in_world.mjs';

const ROUNDS = Number(process.env.QV_BENCH_ROUNDS ?? 15);
const CALLS = 2000;
const BATCH = 10;
const BUSY = process.env.QV_BENCH_BUSY === '1';
const bareCall = 'window.webkit.messageHandlers.bare.postMessage(null)';
const SAME_PAGE = 'bare window, same page files';
const EMPTY_PAGE = 'bare window, empty page';
const APP = 'Quorvane Desktop';
const subjects = [
  { name: SAME_PAGE, binary: process.env.QV_BENCH_BARE, env: { QV_BARE_PAGE_DIR: process.env.QV_BENCH_PAGE_DIR }, call: bareCall },
  { name: EMPTY_PAGE, binary: process.env.QV_BENCH_BARE, env: {}, call: bareCall },
  { name: APP, binary: programs.app, env: {}, call: 'window.quorvaneShell.invoke("get_app_info", {})' },
];
if (!process.env.QV_BENCH_PAGE_DIR) throw new Error('QV_BENCH_PAGE_DIR must name the built page folder');

async function measureLaunch(world, subject, round) {
  const profile = makeProfile(world.root, `${subjects.indexOf(subject)}-${round}`);
  const app = await launchApp(world, { binary: subject.binary, profile, env: subject.env });
  try {
    await app.driver.wait(() => app.driver.executeScript('return document.readyState === "complete"'), 30_000);
    const loadedAt = Date.now();
    const page = await app.driver.executeScript(
      `const n = performance.getEntriesByType('navigation')[0];
       return { origin: performance.timeOrigin, loaded: n.domContentLoadedEventStart };`,
    );
    const startupMs = page.origin + page.loaded - app.launchedAt;
    // Where the time goes: before the page's navigation starts (the
    // process, the display, WebKit's processes) and in the page.
    const navigationMs = page.origin - app.launchedAt;
    // The application starts signed in (the session is in the keyring): also
    // the time until the main screen shows and its agents panel is drawn.
    let signedIn = null;
    if (subject.binary === programs.app) {
      const marks = await app.driver.wait(
        () =>
          app.driver.executeScript(
            `const at = (name) => performance.getEntriesByName(name)[0]?.startTime;
             const drawn = at('qv-panel-drawn:agents');
             return drawn === undefined ? null : { screen: at('qv-app-screen'), drawn };`,
          ),
        30_000,
      );
      signedIn = { screenMs: page.origin + marks.screen - app.launchedAt, drawnMs: page.origin + marks.drawn - app.launchedAt };
    }
    const pid = app.pid();
    const total = await settledPss(pid, loadedAt);
    const tree = processTree(pid);
    const parts = tree.map((p) => `${processName(p)} ${(pssKiB(p) / 1024).toFixed(1)}`).join(', ');
    return { startupMs, navigationMs, signedIn, pssKiB: total, processes: tree.length, parts, app };
  } catch (error) {
    await app.quit();
    throw error;
  }
}

// The page's clock ticks in whole milliseconds, so one call cannot be timed
// directly. Two passes of 2,000 calls each:
//   batches  10 calls in a row timed together: each batch's mean is one
//            sample, good to 0.1 ms; the median comes from these
//   aligned  each call started right after the clock ticks: its end falls in
//            a later tick only when it took about 1 ms or more; the share of
//            such calls bounds the 99th percentile
async function roundTrips(app, call) {
  return app.driver.executeAsyncScript(
    `const [calls, batch, done] = arguments;
     (async () => {
       const batches = [];
       for (let i = 0; i < calls; i += batch) {
         const start = performance.now();
         for (let j = 0; j < batch; j++) await ${call};
         batches.push((performance.now() - start) / batch);
       }
       const ticks = [];
       for (let i = 0; i < calls; i++) {
         const last = performance.now();
         let start;
         while ((start = performance.now()) === last);
         await ${call};
         ticks.push(Math.round(performance.now() - start));
       }
       return { batches, ticks };
     })().then(done, (e) => done({ error: String(e) }));`,
    CALLS,
    BATCH,
  );
}

const median = (xs) => quantile(xs, 0.5);
function quantile(xs, q) {
  const s = [...xs].sort((a, b) => a - b);
  const pos = (s.length - 1) * q;
  const lo = Math.floor(pos);
  return s[lo] + (s[Math.min(lo + 1, s.length - 1)] - s[lo]) * (pos - lo);
}

const world = await startSignedInWorld();
// One spinning process per core, for the run with every core busy.
const spinners = BUSY
  ? os.cpus().map(() => spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' }))
  : [];
const results = new Map(
  subjects.map((s) => [s.name, { startup: [], navigation: [], screen: [], drawn: [], pss: [], processes: 0, trips: [], ticks: [] }]),
);
try {
  for (let round = 0; round < ROUNDS; round++) {
    // Rotate which program goes first, so none always gets a warm cache.
    const order = subjects.map((_, i) => subjects[(i + round) % subjects.length]);
    for (const subject of order) {
      const r = results.get(subject.name);
      const { startupMs, navigationMs, signedIn, pssKiB, processes, parts, app } = await measureLaunch(world, subject, round);
      try {
        r.startup.push(startupMs);
        r.navigation.push(navigationMs);
        if (signedIn) {
          r.screen.push(signedIn.screenMs);
          r.drawn.push(signedIn.drawnMs);
        }
        r.pss.push(pssKiB);
        r.processes = processes;
        if (round === 0) {
          const trips = await roundTrips(app, subject.call);
          if (trips.error) throw new Error(`${subject.name}: ${trips.error}`);
          r.trips = trips.batches;
          r.ticks = trips.ticks;
        }
      } finally {
        await app.quit();
      }
      process.stderr.write(`round ${round + 1}/${ROUNDS} ${subject.name}: ${startupMs.toFixed(0)} ms, ${(pssKiB / 1024).toFixed(1)} MiB (${parts})\n`);
    }
  }
} finally {
  await world.stop();
  for (const spinner of spinners) spinner.kill();
}

const fig = (name) => {
  const r = results.get(name);
  return {
    startupMs: median(r.startup),
    navigationMs: median(r.navigation),
    screenMs: r.screen.length ? median(r.screen) : null,
    drawnMs: r.drawn.length ? median(r.drawn) : null,
    pssMiB: median(r.pss) / 1024,
    processes: r.processes,
    tripMedianMs: median(r.trips),
    // Whole milliseconds: 0 means under about 1 ms.
    tripP99Ticks: quantile(r.ticks, 0.99),
    slowCalls: r.ticks.filter((t) => t >= 1).length,
    all: r.startup,
  };
};
const figs = new Map(subjects.map((s) => [s.name, fig(s.name)]));
const a = figs.get(APP);
const same = figs.get(SAME_PAGE);
const load = os.loadavg()[0].toFixed(1);
const lines = [
  `${BUSY ? `Every core busy (${os.cpus().length} spinning processes)` : 'No load added'}; load average ${load} at the end of the run.`,
  '',
  `| program | start-up to first script (median of ${ROUNDS}) | of which before the navigation | PSS of the process tree (median of ${ROUNDS}) | processes | round trip median | round trip p99 | calls of 1 ms or more |`,
  '|---|---|---|---|---|---|---|---|',
  ...[...figs].map(
    ([name, f]) =>
      `| ${name} | ${f.startupMs.toFixed(0)} ms | ${f.navigationMs.toFixed(0)} ms | ${f.pssMiB.toFixed(1)} MiB | ${f.processes} | ${f.tripMedianMs.toFixed(2)} ms | ${f.tripP99Ticks < 1 ? '< 1 ms' : `${f.tripP99Ticks.toFixed(0)} ms`} | ${f.slowCalls} of ${CALLS} |`,
  ),
  ...[SAME_PAGE, EMPTY_PAGE].map((name) => {
    const b = figs.get(name);
    return `| ratio to the ${name} | ${(a.startupMs / b.startupMs).toFixed(2)} x | | ${(a.pssMiB / b.pssMiB).toFixed(2)} x | | | | |`;
  }),
  '',
  'Each launch (ms): ' + [...figs].map(([name, f]) => `${name}: ${f.all.map((x) => x.toFixed(0)).join(', ')}`).join('; '),
];
lines.push(
  '',
  `Signed-in start (the session restored from the keyring, the agents listed by the service double), median of ${ROUNDS}:`,
  '',
  '| measure | time | against the first script of the bare window with the same page files |',
  '|---|---|---|',
  `| main screen shown | ${a.screenMs.toFixed(0)} ms | ${(a.screenMs / same.startupMs).toFixed(2)} x |`,
  `| agents panel drawn (after the panel's 80 ms fade delay) | ${a.drawnMs.toFixed(0)} ms | ${(a.drawnMs / same.startupMs).toFixed(2)} x |`,
  `| agents panel drawn, less the fade delay | ${(a.drawnMs - 80).toFixed(0)} ms | ${((a.drawnMs - 80) / same.startupMs).toFixed(2)} x |`,
);
console.log(lines.join('\n'));
