// The Agent Inbox in the real window: the list and its badge, a new inbox
// event from the poll loop, a desktop notification shown natively and
// acknowledged, Done, and quick tasks from the panel and from the overlay
// that the global shortcut opens.
import assert from 'node:assert/strict';
import { after, describe, it } from 'node:test';

import {
  addRoutes,
  baseRoutes,
  clearToasts,
  click,
  doubleRequests,
  jsonBody,
  pressKeys,
  screenshot,
  showPanel,
  signedInWorld,
  startNotificationHost,
  textOf,
  waitForPage,
  waitForRequests,
  waitForToast,
  waitUntil,
  waitVisible,
} from '../harness/index.mjs';

const item = (id, status, fields = {}) => ({
  id,
  source_url: null,
  page_title: null,
  selected_text: null,
  intent: null,
  payload: null,
  tags: [],
  status,
  created_at: '2026-12-17T08:00:00Z',
  ...fields,
});

const FIRST = [
  item('i-1', 'pending', { selected_text: 'Summarise <b>the</b> report & share it', intent: 'page-save', source_url: 'https://example.com/r' }),
  item('i-"2"', 'pending', { page_title: 'Research brief', intent: 'research_request' }),
  item('i-3', 'done', { intent: 'desktop-quick-task', selected_text: 'Book room \u202E21 today' }),
  item('i-4', 'archived', { selected_text: 'Never shown' }),
];
const NEW = item('i-5', 'pending', { selected_text: 'Water the plants', intent: 'desktop-quick-task' });

// The first listing is the start-up's; the inbox event's reload gets the
// second, which holds the new item, and every later one too.
const routes = baseRoutes([
  { method: 'POST', path: '/bridge/inbox/list', sequence: [{ body: { ok: true, items: FIRST } }, { body: { ok: true, items: [NEW, ...FIRST] } }] },
  { method: 'POST', path: '/bridge/desktop/notifications/ack', body: { ok: true } },
  { method: 'POST', path: '/bridge/inbox/ack', body: { ok: true } },
  { method: 'POST', path: '/bridge/inbox', body: { ok: true, id: 'sent-1', created_at: '2026-12-17T10:00:00Z' } },
]);

// What the two polls bring, served only once the first list has been
// checked: a poll can come at any moment from 5 s after the sign-in.
const POLLED = [
  {
    method: 'POST',
    path: '/bridge/inbox/events',
    body: {
      ok: true,
      events: [
        { event_id: 'ev-1', type: 'inbox_new', item_id: 'i-5', occurred_at: '2026-12-17T10:00:00Z', title: 'New', message: 'Water the plants' },
        { event_id: 'ev-2', type: 'agent_typing', item_id: 'i-5', occurred_at: '2026-12-17T10:00:00Z', title: '', message: 'ignored' },
      ],
      next_cursor: 'c-2',
    },
  },
  {
    method: 'POST',
    path: '/bridge/desktop/notifications/poll',
    body: {
      ok: true,
      notifications: [
        { id: 'n-1', type: 'agent', title: 'Brief <ready> \u202Efdp.exe', message: 'Ada finished & filed it', source: 'agent', created_at: '2026-12-17T10:00:00Z' },
      ],
      next_cursor: 'n-c',
    },
  },
];
// The polls come 5 s after the sign-in, then every 30 s: the routes above
// may be added just after the first.
const POLL_WAIT_MS = 45_000;

const rows = (driver) =>
  driver.executeScript(
    `return [...document.querySelectorAll('#main-content .inbox-item')].map((row) => ({
       text: row.querySelector('.inbox-item-text').textContent,
       tag: row.querySelector('.inbox-tag')?.textContent ?? null,
       done: row.classList.contains('done'),
     }));`,
  );

// Clicks the Done button of the row that reads `text`.
const clickDone = (driver, text) =>
  driver.executeScript(
    `const row = [...document.querySelectorAll('#main-content .inbox-item')]
       .find((r) => r.querySelector('.inbox-item-text').textContent === arguments[0]);
     row.querySelector('.btn-done').click();`,
    text,
  );

describe('agent inbox', () => {
  let notifications;
  const { world, app } = signedInWorld(
    { routes },
    {
      notifPrefs: { desktopEnabled: true },
      prepare: async (world) => {
        notifications = await startNotificationHost(world);
      },
    },
  );
  after(() => notifications?.stop());

  it('lists pending and done items as text, with the unread badge', async () => {
    await showPanel(app.driver, 'inbox');
    await waitVisible(app.driver, '#quick-task-input');
    assert.deepEqual(await rows(app.driver), [
      { text: 'Summarise <b>the</b> report & share it', tag: 'save', done: false },
      { text: 'Research brief', tag: 'research request', done: false },
      { text: 'Book room ⟪U+202E⟫21 today', tag: 'quick', done: true },
    ]);
    assert.equal(await textOf(app.driver, '#inbox-badge'), '2');
    assert.deepEqual(
      await app.driver.executeScript(
        "return [...document.querySelectorAll('.inbox-section-label')].map((l) => l.textContent);",
      ),
      ['Pending · 2', 'Done · 1'],
    );
    await screenshot(world, app.driver, 'inbox');
    await addRoutes(world, POLLED);
  });

  it('shows a new inbox event as a toast and reloads the list', async () => {
    await waitForToast(app.driver, 'New inbox item: Water the plants', { timeoutMs: POLL_WAIT_MS });
    await waitForPage(app.driver, "return document.getElementById('inbox-badge').textContent === '3';", 'the badge at 3');
    await waitForPage(
      app.driver,
      "return [...document.querySelectorAll('#main-content .inbox-item-text')].some((t) => t.textContent === 'Water the plants');",
      'the new item in the list',
    );
    const polls = await doubleRequests(world, { path: '/bridge/inbox/events' });
    assert.equal(jsonBody(polls[0]).limit, 100);
    assert.match(jsonBody(polls[0]).cursor, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  it('shows a desktop notification natively, as plain text, and acknowledges it', async () => {
    await waitForToast(app.driver, 'Ada finished & filed it', { timeoutMs: POLL_WAIT_MS });
    const shown = await waitUntil(() => notifications.shown().length > 0 && notifications.shown(), 'the desktop notification');
    // The server may read the body as markup, so it gets the body escaped;
    // the title is plain text to every server and goes as it is, its
    // direction control shown as a mark.
    assert.deepEqual(
      shown.map(({ summary, body }) => ({ summary, body })),
      [{ summary: 'Brief <ready> ⟪U+202E⟫fdp.exe', body: 'Ada finished &amp; filed it' }],
    );
    const acks = await waitForRequests(world, { path: '/bridge/desktop/notifications/ack' }, 1, 'the acknowledgement');
    assert.deepEqual(jsonBody(acks[0]), { ids: ['n-1'] });
  });

  it('marks an item done by its exact id', async () => {
    await clickDone(app.driver, 'Research brief');
    await waitForToast(app.driver, 'Marked as done');
    const [ack] = await doubleRequests(world, { path: '/bridge/inbox/ack' });
    assert.deepEqual(jsonBody(ack), { ids: ['i-"2"'] });
  });

  it('sends a quick task from the overlay that the global shortcut opens', async () => {
    await pressKeys(world, 'ctrl+shift+c');
    await waitVisible(app.driver, '#quick-invoke-overlay');
    await waitForPage(app.driver, "return document.activeElement?.id === 'quick-invoke-input';", 'the focused field');
    await app.driver.executeScript(
      "document.getElementById('quick-invoke-input').value = '  Call the venue\\nand confirm  ';",
    );
    await screenshot(world, app.driver, 'quick-task-overlay');
    await app.driver.executeScript(
      "document.getElementById('quick-invoke-input').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));",
    );
    await waitForToast(app.driver, 'Task sent to agent');
    assert.equal(await app.driver.executeScript("return document.getElementById('quick-invoke-overlay').style.display;"), 'none');
    const [sent] = await doubleRequests(world, { path: '/bridge/inbox' });
    const body = jsonBody(sent);
    assert.equal(body.selected_text, 'Call the venue\nand confirm');
    assert.deepEqual(body.payload, { text: 'Call the venue\nand confirm', source: 'desktop-app' });
    assert.equal(body.intent, 'desktop-quick-task');
    assert.deepEqual(body.tags, ['desktop', 'quick-task']);
  });

  it('reports a failed overlay send and puts the text back', async () => {
    await addRoutes(world, [{ method: 'POST', path: '/bridge/inbox', status: 503, body: { error: 'down' } }]);
    await app.driver.executeScript("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'C', ctrlKey: true, shiftKey: true, bubbles: true }));");
    await waitVisible(app.driver, '#quick-invoke-overlay');
    await waitForPage(app.driver, "return document.activeElement?.id === 'quick-invoke-input';", 'the focused field');
    await app.driver.executeScript("document.getElementById('quick-invoke-input').value = 'Order lunch'; submitQuickInvoke();");
    await waitForToast(app.driver, /^Failed to send: /);
    await app.driver.executeScript("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'C', ctrlKey: true, shiftKey: true, bubbles: true }));");
    await waitVisible(app.driver, '#quick-invoke-overlay');
    await waitForPage(
      app.driver,
      "return document.getElementById('quick-invoke-input').value === 'Order lunch';",
      'the text back in the field',
    );
    await app.driver.executeScript("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));");
  });

  it('sends a quick task from the panel field with Enter and empties it', async () => {
    await clearToasts(app.driver);
    await addRoutes(world, [{ method: 'POST', path: '/bridge/inbox', body: { ok: true, id: 'sent-2' } }]);
    await app.driver.executeScript(
      `const input = document.getElementById('quick-task-input');
       input.value = 'Renew the domain';
       input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`,
    );
    await waitForToast(app.driver, /Task sent to agent/);
    const sent = await doubleRequests(world, { path: '/bridge/inbox' });
    assert.equal(jsonBody(sent.at(-1)).selected_text, 'Renew the domain');
    assert.equal(await app.driver.executeScript("return document.getElementById('quick-task-input').value;"), '');
  });
});

// An inbox that could not be loaded reads so, with the service's reason cut
// and shown as text (its markup and direction controls too), never "Inbox is
// clear"; Try again loads it once the service answers.
describe('an inbox that could not be loaded', () => {
  const HOSTILE = `<b>Busy</b> \u202Etxt.exe ${'x'.repeat(1 << 20)}`;
  const { world, app } = signedInWorld({
    routes: baseRoutes([{ method: 'POST', path: '/bridge/inbox/list', status: 503, body: HOSTILE, content_type: 'text/plain' }]),
  });

  it('says why, then Try again draws the items and the badge', async () => {
    await showPanel(app.driver, 'inbox');
    await waitVisible(app.driver, '#main-content .load-failed');
    assert.equal(await textOf(app.driver, '.load-failed-text'), 'Could not load the inbox');
    const reason = await textOf(app.driver, '.load-failed-reason');
    assert.match(reason, /^API error: HTTP 503 \(<b>Busy<\/b> ⟪U\+202E⟫txt\.exe x+/);
    assert.ok(reason.length < 300, `the reason is cut: ${reason.length} characters`);
    assert.equal(await app.driver.executeScript('return document.querySelector("#main-content .load-failed-reason b")'), null);
    assert.equal(await app.driver.executeScript("return document.getElementById('main-content').textContent.includes('Inbox is clear')"), false);
    await screenshot(world, app.driver, 'inbox-load-failed');

    await addRoutes(world, { method: 'POST', path: '/bridge/inbox/list', body: { ok: true, items: FIRST } });
    await click(app.driver, '[data-load-retry="inbox"]');
    await waitVisible(app.driver, '#main-content .inbox-item');
    assert.equal(await textOf(app.driver, '#inbox-badge'), '2');
  });
});
