// The page's panels with long lists, in the real window against the service
// double:
//   inbox draw   1,000 items (refresh button): from the listing's reply to
//                the panel laid out, and to the next painted frame, less the
//                panel's fixed 80 ms fade
//   files draw   a page of 100 files: the same from its reply
//   poll tick    the longest frame while an inbox event poll brings a new item
//                and the 1,000-item inbox is drawn again
// Times come from the page's own clock; a frame is the gap between two
// animation-frame callbacks.
import { launchApp } from '../tests/e2e/harness/app.mjs';
import { baseRoutes, E2E_SESSION } from '../tests/e2e/harness/routes.mjs';
import { reloadPage, storeSession, waitForStartup } from '../tests/e2e/harness/session.mjs';
import { startWorld } from '../tests/e2e/harness/world.mjs';

const DRAWS = Number(process.env.QV_BENCH_DRAWS ?? 30);
const TICKS = Number(process.env.QV_BENCH_TICKS ?? 3);
const PANEL_FADE_MS = 80;

const items = Array.from({ length: 1000 }, (_, i) => ({
  id: `item-${i}`,
  source_url: i % 3 ? `https://example.com/articles/${i}` : null,
  page_title: `Article ${i}`,
  selected_text: i % 2 ? `Summarise the key points of article ${i} for the weekly digest & share them` : null,
  intent: ['page-save', 'desktop-quick-task', 'stowbay-upload', 'research_request'][i % 4],
  payload: null,
  tags: [],
  status: i % 5 ? 'pending' : 'done',
  created_at: new Date(Date.now() - i * 3_600_000).toISOString(),
}));
const files = Array.from({ length: 100 }, (_, i) => ({
  id: `file-${i}`,
  filename: `${i % 4 ? 'quarterly-report' : 'a rather long file name that is cut in the middle of the row'}-${i}.pdf`,
  file_size: 1000 * i,
  file_size_formatted: `${i} KB`,
  mime_type: ['application/pdf', 'image/png', 'text/plain', 'application/zip'][i % 4],
  created_at: new Date(Date.now() - i * 86_400_000).toISOString(),
  is_public: i % 6 === 0,
  share_url: i % 6 === 0 ? `https://share.example/s/${i}` : null,
}));
// Each poll brings one new inbox event.
const events = Array.from({ length: TICKS + 2 }, (_, i) => ({
  body: {
    ok: true,
    events: [{ event_id: `ev-${i}`, type: 'inbox_new', item_id: `item-${i}`, occurred_at: '2026-12-17T10:00:00Z', title: '', message: `New ${i}` }],
    next_cursor: `c-${i}`,
  },
}));

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// Resolves in the page once the frame after the current task has been drawn.
const AFTER_FRAME = `const afterFrame = () => new Promise((resolve) => requestAnimationFrame(() => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => resolve(performance.now());
  channel.port2.postMessage(null);
}));`;

async function inboxDraw(driver) {
  return driver.executeAsyncScript(
    `${AFTER_FRAME}
     const done = arguments[0];
     const main = document.getElementById('main-content');
     performance.clearMarks('qv:inbox:reply');
     const drawn = new Promise((resolve) => {
       const observer = new MutationObserver(() => {
         if (!main.querySelector('.inbox-item')) return;
         observer.disconnect();
         main.offsetHeight;
         const laidOut = performance.now();
         afterFrame().then((painted) => resolve([laidOut, painted]));
       });
       observer.observe(main, { childList: true });
     });
     refreshInbox();
     drawn.then((times) => {
       const reply = performance.getEntriesByName('qv:inbox:reply').at(-1).startTime;
       done(times.map((t) => t - reply));
     });`,
  );
}

async function filesDraw(driver) {
  return driver.executeAsyncScript(
    `${AFTER_FRAME}
     const done = arguments[0];
     performance.clearMarks('qv:files:reply');
     loadStowbayFiles().then(async () => {
       document.getElementById('stowbay-file-list').offsetHeight;
       const laidOut = performance.now();
       const painted = await afterFrame();
       const reply = performance.getEntriesByName('qv:files:reply').at(-1).startTime;
       done([laidOut - reply, painted - reply]);
     });`,
  );
}

async function main() {
  const world = await startWorld({
    routes: baseRoutes([
      { method: 'POST', path: '/bridge/inbox/list', body: { ok: true, items } },
      { method: 'GET', path: '/desktop/stowbay/files', body: { ok: true, total: 1000, files } },
      { method: 'POST', path: '/bridge/inbox/events', sequence: events },
    ]),
  });
  const app = await launchApp(world);
  try {
    const { driver } = app;
    await waitForStartup(driver);
    await storeSession(driver, E2E_SESSION);
    await driver.executeScript("localStorage.setItem('stowbayPageSize', '100');");
    await reloadPage(driver);
    await driver.wait(() => driver.executeScript("return getComputedStyle(document.getElementById('app-screen')).display !== 'none';"), 30_000);

    // Long frames, and toasts counted (they leave the screen after 3.5 s).
    await driver.executeScript(`
      window.__frames = [];
      window.__toasts = 0;
      new MutationObserver((records) => {
        for (const r of records) for (const n of r.addedNodes) if (n.classList?.contains('notif')) window.__toasts += 1;
      }).observe(document.body, { childList: true, subtree: true });
      let last = performance.now();
      const tick = (now) => { window.__frames.push(now - last); last = now; requestAnimationFrame(tick); };
      requestAnimationFrame(tick);`);

    // The poll ticks, with the 1,000 items shown: the first 5 s after the
    // loops started, then every 30 s. Each brings one new item. The first
    // tick falls into the page's start-up work and is not counted.
    await driver.executeScript("switchPanel('inbox')");
    await driver.wait(() => driver.executeScript("return document.querySelectorAll('#main-content .inbox-item').length === 1000;"), 30_000);
    const tickFrames = [];
    await driver.wait(() => driver.executeScript('return window.__toasts > 0;'), 40_000);
    for (let t = 1; t <= TICKS; t += 1) {
      await driver.executeScript('window.__frames = [];');
      await driver.wait(() => driver.executeScript('return window.__toasts > arguments[0];', t), 40_000);
      // The reload and the redraw follow the toast: a second covers them.
      await new Promise((resolve) => setTimeout(resolve, 1_000));
      tickFrames.push(Math.max(...(await driver.executeScript('return window.__frames;'))));
    }

    const inboxMs = [];
    for (let i = 0; i < DRAWS; i += 1) inboxMs.push((await inboxDraw(driver)).map((ms) => ms - PANEL_FADE_MS));

    await driver.executeScript("switchPanel('files')");
    await driver.wait(() => driver.executeScript("return document.querySelectorAll('#stowbay-file-list .file-row').length === 100;"), 30_000);
    const filesMs = [];
    for (let i = 0; i < DRAWS; i += 1) filesMs.push(await filesDraw(driver));

    const ms = (values) => `${median(values).toFixed(1)} ms (worst ${Math.max(...values).toFixed(1)})`;
    const laid = (pairs) => pairs.map(([l]) => l);
    const painted = (pairs) => pairs.map(([, p]) => p);
    console.log('| measure | reply to laid-out rows | reply to painted frame | runs |');
    console.log('|---|---|---|---|');
    console.log(`| inbox, 1,000 items | ${ms(laid(inboxMs))} | ${ms(painted(inboxMs))} | ${DRAWS} |`);
    console.log(`| files, a page of 100 | ${ms(laid(filesMs))} | ${ms(painted(filesMs))} | ${DRAWS} |`);
    console.log(`| poll tick with the 1,000 items listed: longest frame | ${ms(tickFrames)} | | ${TICKS} |`);
  } finally {
    await app.quit();
    await world.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
