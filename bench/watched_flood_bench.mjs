// Many files arriving in a watched folder while signed out: the application
// starts on the sign-in screen, watches a fresh folder, and QV_FLOOD_FILES
// files (66,000 by default) are written into it as fast as the disk allows.
// Measured in the real window, for each program named (QV_FLOOD_PROGRAMS:
// "name=path" pairs separated by commas; by default the application of the
// build):
//   taken      how many arrival events the page was handed (a listener of
//              the bench counts them), and from the first file written until
//              the last of them; the run ends once every file was taken or
//              none came for 10 s (the kernel's change queue can overflow,
//              and what it lost is never announced)
//   frames     the page's longest gap between two drawn frames over that
//              time, and how many gaps were over 50 ms
//   toasts     the most toasts on the page at once (sampled every 50 ms)
//   memory     PSS of the whole process tree at the end
// QV_FLOOD_LIMIT_S bounds each program's run (600 s by default).
import fs from 'node:fs';
import path from 'node:path';

import { invoke, launchApp, makeProfile, startWorld, waitForStartup } from '../tests/e2e/harness/index.mjs';
import { processTree, pssKiB } from '../tests/e2e/harness/proc.mjs';
import { programs } from '../tests/e2e/harness/programs.mjs';

const FILES = Number(process.env.QV_FLOOD_FILES ?? 66_000);
const LIMIT_MS = Number(process.env.QV_FLOOD_LIMIT_S ?? 600) * 1000;
const QUIET_MS = 10_000;
const subjects = (process.env.QV_FLOOD_PROGRAMS ?? `Quorvane Desktop=${programs.app}`).split(',').map((pair) => {
  const at = pair.indexOf('=');
  return { name: pair.slice(0, at), binary: pair.slice(at + 1) };
});

// Counts the arrivals the page is handed and the gaps between its frames.
const WATCH_PAGE = `
  window.__qvFlood = { events: 0, last: performance.now(), longest: 0, over50: 0 };
  const tick = (t) => {
    const f = window.__qvFlood;
    const gap = t - f.last;
    if (gap > f.longest) f.longest = gap;
    if (gap > 50) f.over50 += 1;
    f.last = t;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  return window.quorvaneShell.listen('folder-watcher-file-detected', () => { window.__qvFlood.events += 1; }).then(() => true);`;

const READ_PAGE = `
  const f = window.__qvFlood;
  return { events: f.events, longest: f.longest, over50: f.over50,
           toasts: document.querySelectorAll('#notif-container .notif').length };`;

async function measure(world, subject, round) {
  const profile = makeProfile(world.root, `flood-${round}`);
  const folder = path.join(world.root, `watched-${round}`);
  fs.mkdirSync(folder);
  const app = await launchApp(world, { binary: subject.binary, profile });
  try {
    await waitForStartup(app.driver);
    const watch = await invoke(app.driver, 'watch_folder', { req: { path: folder, recursive: true } });
    if (!watch.ok) throw new Error(`watch_folder: ${watch.error}`);
    await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1]; (async () => { ${WATCH_PAGE} })().then(done);`);
    // The frame gaps count from here.
    await app.driver.executeScript('window.__qvFlood.longest = 0; window.__qvFlood.over50 = 0; window.__qvFlood.last = performance.now();');
    const started = Date.now();
    // Written in bursts of 500 files 50 ms apart, which the watcher's
    // reading of the kernel's change queue keeps up with (written all at
    // once, most changes overflow the queue and are never announced).
    for (let i = 0; i < FILES; i += 1) {
      fs.writeFileSync(path.join(folder, `photo ${i}.jpg`), 'x');
      if (i % 500 === 499) await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const written = Date.now() - started;
    // The kernel's change queue may overflow in a flood, and the files it
    // lost are never announced: the run ends once every file was taken, or
    // when none came for QUIET_MS.
    let page = { events: 0 };
    let mostToasts = 0;
    let lastArrival = Date.now();
    while (page.events < FILES && Date.now() - lastArrival < QUIET_MS && Date.now() - started < LIMIT_MS) {
      let now;
      try {
        now = await app.driver.executeScript(READ_PAGE);
      } catch {
        // A page too busy to answer in time is still at work: asked again.
        lastArrival = Date.now();
        continue;
      }
      if (now.events > page.events) lastArrival = Date.now();
      mostToasts = Math.max(mostToasts, now.toasts);
      page = now;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const taken = lastArrival - started;
    const pss = processTree(app.pid()).reduce((sum, pid) => sum + (pssKiB(pid) ?? 0), 0);
    return { ...page, toasts: mostToasts, written, taken, pss };
  } finally {
    await app.quit();
  }
}

const world = await startWorld({});
try {
  console.log(`| program | files | written in | arrivals the page took | last one taken after | longest frame | frames over 50 ms | most toasts on screen at once | PSS of the tree |`);
  console.log('|---|---|---|---|---|---|---|---|---|');
  let round = 0;
  for (const subject of subjects) {
    const r = await measure(world, subject, round++);
    console.log(
      `| ${subject.name} | ${FILES} | ${(r.written / 1000).toFixed(1)} s | ${r.events} | ${(r.taken / 1000).toFixed(1)} s | ${Math.round(r.longest)} ms | ${r.over50} | ${r.toasts} | ${(r.pss / 1024).toFixed(0)} MiB |`,
    );
  }
} finally {
  await world.stop();
}
