// Figures of the tasks board in the real window, against the service double's
// tasks board seeded with 1,000 tasks:
//   draw  from the list reply reaching the page (the board's "tasks:reply"
//         mark) to the panel drawn and laid out with the first cards of each
//         column (a mutation observer forces layout as soon as the panel's
//         markup is in place), and to all cards appended and laid out, after
//         a click on Refresh; the median of QV_BENCH_DRAWS rounds (21)
//   drop  from the drop (the board's "tasks:drop" mark, in the drag's end
//         callback) to the service double receiving the move request, and
//         the reorder request that follows it; real pointer drags on the
//         X display, QV_BENCH_DROPS rounds (10)
//         beside the reference: the same markup put in place by the browser
//         alone, without any script of ours
//         QV_BENCH_TASKS changes the board's size (1,000)
//   size  the page's script, stylesheet and markup as the executable embeds
//         them (brotli, best quality), fonts left out
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

import { drag, pointIn } from '../tests/e2e/harness/pointer.mjs';
import { baseRoutes, doubleRequests } from '../tests/e2e/harness/routes.mjs';
import { click, waitForPage } from '../tests/e2e/harness/screens.mjs';
import { launchSignedIn } from '../tests/e2e/harness/session.mjs';
import { startWorld } from '../tests/e2e/harness/world.mjs';

const DRAWS = Number(process.env.QV_BENCH_DRAWS ?? 21);
const DROPS = Number(process.env.QV_BENCH_DROPS ?? 10);
const TASKS = Number(process.env.QV_BENCH_TASKS ?? 1000);
const statuses = ['todo', 'doing', 'verify', 'done'];

function seed() {
  const agents = Array.from({ length: 8 }, (_, i) => ({ id: `ag-${i}`, display_name: `Agent ${i}` }));
  const members = Array.from({ length: 8 }, (_, i) => ({ id: `u-${i}`, first_name: 'Member', last_name: String(i), email: `m${i}@x.test` }));
  const tags = ['seo', 'urgent', 'ops', 'content', 'billing', 'research'];
  const tasks = Array.from({ length: TASKS }, (_, i) => ({
    id: `tsk_${String(i).padStart(5, '0')}`,
    title: `Task ${i}: check the <quarterly> figures & write them up`,
    description: `Details of task ${i}. `.repeat(1 + (i % 8)),
    status: statuses[i % 4],
    position: (Math.floor(i / 4) + 1) * 1000,
    tags: tags.slice(i % 4, (i % 4) + (i % 3) + 1),
    assignee_agent_id: i % 3 === 0 ? `ag-${i % 8}` : null,
    assignee_user_id: i % 3 === 1 ? `u-${i % 8}` : null,
  }));
  return { user_id: 'u-0', meta: { agents, members, tags }, tasks };
}

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const fmt = (ms) => `${ms.toFixed(1)} ms`;

// From the list reply to the panel drawn with the first cards of each column
// (style and layout forced as soon as the new panel is in place), and to the
// last of the cards appended in later frames, laid out.
async function measureDraw(driver) {
  return driver.executeAsyncScript(
    `const total = arguments[0];
     const done = arguments[1];
     performance.clearMarks('tasks:reply');
     const main = document.getElementById('main-content');
     const since = () => performance.now() - performance.getEntriesByName('tasks:reply').at(-1).startTime;
     let drawn = null;
     const observer = new MutationObserver(() => {
       if (!document.querySelector('#tasks-board .task-card') || !performance.getEntriesByName('tasks:reply').length) return;
       if (drawn === null) {
         document.body.offsetHeight; // style and layout of the new panel
         drawn = since();
       }
       if (document.querySelectorAll('#tasks-board .task-card').length < total) return;
       observer.disconnect();
       document.body.offsetHeight;
       done({ drawn, all: since() });
     });
     observer.observe(main, { childList: true, subtree: true });
     document.querySelector('[data-task-action="refresh"]').click();`,
    TASKS,
  );
}

// The reference: the whole board's markup (every card) put in place by the
// browser alone (no script of ours), in the same page with the same
// stylesheets, parsed, styled and laid out: what drawing all 1,000 cards at
// once costs here.
async function measureReference(driver) {
  return driver.executeScript(
    `const board = document.getElementById('tasks-board');
     const markup = board.innerHTML;
     board.style.display = 'none';
     const copy = document.createElement('div');
     copy.className = 'task-board';
     board.after(copy);
     const start = performance.now();
     copy.innerHTML = markup;
     document.body.offsetHeight;
     const end = performance.now();
     copy.remove();
     board.style.display = '';
     return end - start;`,
  );
}

async function measureDrop(world, driver, round) {
  const from = round % 2 ? 'doing' : 'todo';
  const to = round % 2 ? 'todo' : 'doing';
  const id = await driver.executeScript(`return document.querySelector('#task-col-body-${from} .task-card').dataset.taskId`);
  await driver.executeScript("performance.clearMarks('tasks:drop')");
  const before = (await doubleRequests(world)).length;
  await drag(world, driver, await pointIn(driver, `[data-task-id="${id}"]`), await pointIn(driver, `#task-col-body-${to} .task-card:nth-child(2)`, { fy: 0.2 }), {
    until: `return Boolean(document.querySelector('#task-col-body-${to} > [data-task-id="${id}"]'))`,
  });
  let sent = [];
  for (let i = 0; i < 200 && sent.length < 2; i += 1) {
    sent = (await doubleRequests(world)).slice(before).filter((r) => r.method === 'POST' && r.path.startsWith(`/app/tasks/${id}/`));
    if (sent.length < 2) await new Promise((resolve) => setTimeout(resolve, 50));
  }
  const dropAt = await driver.executeScript(
    "const m = performance.getEntriesByName('tasks:drop').at(-1); return m ? performance.timeOrigin + m.startTime : null;",
  );
  if (sent.length < 2 || dropAt === null) throw new Error(`drop ${round}: ${sent.length} requests, drop mark ${dropAt}`);
  // The board reloads after the drop; wait for it before the next drag.
  await waitForPage(driver, `return document.querySelector('#task-col-body-${to} [data-task-id="${id}"]') && document.querySelectorAll('.task-card').length === ${TASKS}`, 'the reload');
  await new Promise((resolve) => setTimeout(resolve, 300));
  return { move: sent[0].received_at_ms - dropAt, reorder: sent[1].received_at_ms - dropAt };
}

function pageSize() {
  const build = process.env.QV_BENCH_BUILD ?? path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../build');
  const dist = path.join(build, 'src/shell/ui-dist');
  const files = [path.join(dist, 'index.html'), ...fs.readdirSync(path.join(dist, 'assets')).filter((f) => /\.(js|css)$/.test(f)).map((f) => path.join(dist, 'assets', f))];
  let raw = 0;
  let compressed = 0;
  for (const file of files) {
    const data = fs.readFileSync(file);
    raw += data.length;
    compressed += zlib.brotliCompressSync(data, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  }
  return { files: files.map((f) => path.basename(f)), raw, compressed };
}

const world = await startWorld({ routes: baseRoutes(), tasksBoard: seed() });
let app;
try {
  app = await launchSignedIn(world);
  const { driver } = app;
  await click(driver, '.sidebar-item[data-panel="tasks"]');
  await waitForPage(driver, `return document.querySelectorAll('.task-card').length === ${TASKS}`, 'the board', 60_000);

  // Drawings and references alternate, so both see the same machine.
  const draws = [];
  const references = [];
  for (let i = 0; i < DRAWS; i += 1) {
    draws.push(await measureDraw(driver));
    references.push(await measureReference(driver));
  }
  const drops = [];
  for (let i = 0; i < DROPS; i += 1) drops.push(await measureDrop(world, driver, i));
  const size = pageSize();

  console.log(`| figure (${TASKS} tasks) | median | min | max | goal |`);
  console.log('|---|---|---|---|---|');
  const drawn = draws.map((d) => d.drawn);
  const all = draws.map((d) => d.all);
  console.log(`| board drawn from reply, first cards of each column (${DRAWS} rounds) | ${fmt(median(drawn))} | ${fmt(Math.min(...drawn))} | ${fmt(Math.max(...drawn))} | under 100 ms |`);
  console.log(`| reply to all cards in place | ${fmt(median(all))} | ${fmt(Math.min(...all))} | ${fmt(Math.max(...all))} | |`);
  console.log(`| reference: the whole board's markup parsed, styled and laid out, no script | ${fmt(median(references))} | ${fmt(Math.min(...references))} | ${fmt(Math.max(...references))} | |`);
  const moves = drops.map((d) => d.move);
  const reorders = drops.map((d) => d.reorder);
  console.log(`| drop to move request received (${DROPS} drops) | ${fmt(median(moves))} | ${fmt(Math.min(...moves))} | ${fmt(Math.max(...moves))} | within 16 ms |`);
  console.log(`| drop to reorder request received | ${fmt(median(reorders))} | ${fmt(Math.min(...reorders))} | ${fmt(Math.max(...reorders))} | within 16 ms |`);
  console.log(`\npage (${size.files.join(', ')}): ${(size.raw / 1024).toFixed(1)} KiB, ${(size.compressed / 1024).toFixed(1)} KiB brotli (goal: under 150 KiB compressed)`);
} finally {
  await app?.quit();
  await world.stop();
}
