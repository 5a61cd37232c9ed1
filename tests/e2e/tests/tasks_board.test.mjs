// The tasks board in the real window against the double's own tasks board:
// drawing with the meta, dragging cards (real pointer input), the filters,
// the editor, comments, and the replies that must not be drawn.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';

import {
  addRoutes,
  baseRoutes,
  click,
  clickAt,
  doubleRequests,
  drag,
  invoke,
  jsonBody,
  pageTimersDue,
  pointIn,
  pressConfirm,
  pressKeys,
  screenshot,
  SECOND_ACCOUNT_TOKEN,
  secondAccountRoutes,
  signedInWorld,
  signInSecondAccount,
  textOf,
  waitForPage,
  waitForRequests,
  waitHidden,
  waitUntil,
  waitVisible,
} from '../harness/index.mjs';

const seed = {
  user_id: 'u-sam',
  meta: {
    agents: [
      { id: 'ag-ada', display_name: 'Ada' },
      { id: 'ag-zed', display_name: 'Zed <bot>' },
    ],
    members: [
      { id: 'u-sam', first_name: 'Sam', last_name: 'Sample', email: 'sam@quorvane.test' },
      { id: 'u-mail', first_name: '', last_name: '', email: 'mail-only@quorvane.test' },
    ],
    tags: ['seo', 'urgent', 'ops'],
  },
  tasks: [
    { id: 't-a', title: 'Alpha <b>not bold</b> & co', description: 'First <i>task</i>', status: 'todo', position: 1000, tags: ['ops'], assignee_agent_id: 'ag-ada', assignee_user_id: null },
    { id: 't-b', title: 'Bravo', description: '', status: 'todo', position: 2000, tags: [], assignee_agent_id: null, assignee_user_id: 'u-mail' },
    { id: 't-c', title: 'Charlie', description: '', status: 'todo', position: 3000, tags: ['urgent'], assignee_agent_id: null, assignee_user_id: null },
    { id: 't-d', title: 'Delta', description: 'Has comments', status: 'doing', position: 1000, tags: ['seo', 'urgent'], assignee_agent_id: 'ag-zed', assignee_user_id: null },
    { id: 't-e', title: 'Echo', description: '', status: 'doing', position: 3000, tags: [], assignee_agent_id: 'ag-gone', assignee_user_id: null },
    { id: 't-f', title: 'Foxtrot', description: '', status: 'verify', position: 1000, tags: ['seo'], assignee_agent_id: 'ag-ada', assignee_user_id: null },
    { id: 't-g', title: 'Golf', description: '', status: 'done', position: 1000, tags: [], assignee_agent_id: null, assignee_user_id: 'u-sam' },
  ],
  comments: {
    't-d': [
      { author_agent_id: 'ag-ada', author_user_id: null, created_at: '2026-12-15T09:12:00Z', body: '**Done?**\n- one\n  - two <script>' },
      { author_agent_id: null, author_user_id: 'u-gone', created_at: '2026-12-15T10:00:00Z', body: 'by someone gone' },
      { author_agent_id: null, author_user_id: null, created_at: '2026-12-15T11:00:00Z', body: 'by nobody' },
    ],
  },
};

// What the board shows: per column, the ids of its cards in order.
const BOARD = `const out = {};
  for (const body of document.querySelectorAll('.task-col-body')) {
    out[body.dataset.status] = Array.from(body.querySelectorAll('.task-card'), (c) => c.dataset.taskId);
  }
  return out;`;
// A script: true when the column shows exactly these cards, in this order
// (the card being dragged included, where its placeholder stands).
const inColumn = (status, ids) =>
  `return Array.from(document.querySelectorAll('#task-col-body-${status} > .task-card'), (c) => c.dataset.taskId).join() === '${ids.join()}';`;

async function waitForBoard(driver, expected, what) {
  const want = JSON.stringify(expected);
  return waitForPage(driver, `const b = (() => { ${BOARD} })(); return JSON.stringify(b) === arguments[0] && b;`, what, undefined, want);
}

// The requests of the tasks board (the page's own polls come and go
// besides), from the `since`th recorded request on, as "METHOD path".
async function tasksRequestsSince(world, since) {
  return (await doubleRequests(world))
    .slice(since)
    .filter((r) => r.path.startsWith('/app/tasks'))
    .map((r) => `${r.method} ${r.path}`);
}

// Types into a field as the page sees typing: the value changes and each key
// is announced with its keydown and input events.
async function typeInto(driver, css, text) {
  await driver.executeScript(
    `const el = document.querySelector(arguments[0]);
     el.focus();
     for (const ch of arguments[1]) {
       const key = ch === '\\n' ? 'Enter' : ch;
       const down = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
       if (!el.dispatchEvent(down)) continue;
       if (key === 'Enter' && el.tagName !== 'TEXTAREA') continue;
       el.value += ch;
       el.dispatchEvent(new InputEvent('input', { bubbles: true, data: ch }));
     }`,
    css,
    text,
  );
}

async function choose(driver, pickerId, value) {
  await click(driver, `#${pickerId} .task-picker-trigger`);
  await waitVisible(driver, `#${pickerId}.open .task-picker-menu`);
  await click(driver, `#${pickerId} .task-picker-option[data-value="${value}"]`);
  await waitHidden(driver, `#${pickerId} .task-picker-menu`);
}

async function openEditor(driver, taskId) {
  await click(driver, `.task-card[data-task-id="${taskId}"]`);
  await waitVisible(driver, `#tasks-modal-overlay[data-task-id="${taskId}"] .task-modal`);
}

async function closeEditor(driver) {
  await click(driver, '#tasks-modal-overlay .task-modal-close');
  await waitForPage(driver, 'return !document.getElementById("tasks-modal-overlay")', 'the editor to close');
}

describe('tasks board', () => {
  const ctx = signedInWorld({ routes: (baseUrl) => baseRoutes(secondAccountRoutes(baseUrl)), tasksBoard: seed });
  let world;
  let driver;
  before(() => ({ world, driver } = ctx));

  it('draws the four columns with the meta, service texts shown literally', async () => {
    await click(driver, '.sidebar-item[data-panel="tasks"]');
    await waitForBoard(driver, { todo: ['t-a', 't-b', 't-c'], doing: ['t-d', 't-e'], verify: ['t-f'], done: ['t-g'] }, 'the board');
    const cards = await driver.executeScript(
      `return Array.from(document.querySelectorAll('.task-card'), (c) => [c.dataset.taskId,
         c.querySelector('.task-card-title').textContent, c.querySelector('.task-card-assignee').textContent,
         Array.from(c.querySelectorAll('.task-card-tag'), (t) => t.textContent).join(',')]);`,
    );
    assert.deepEqual(cards, [
      ['t-a', 'Alpha <b>not bold</b> & co', 'Ada', 'ops'],
      ['t-b', 'Bravo', 'mail-only@quorvane.test', ''],
      ['t-c', 'Charlie', '— Unassigned', 'urgent'],
      ['t-d', 'Delta', 'Zed <bot>', 'seo,urgent'],
      ['t-e', 'Echo', 'Agent', ''],
      ['t-f', 'Foxtrot', 'Ada', 'seo'],
      ['t-g', 'Golf', 'Sam Sample', ''],
    ]);
    assert.equal(await driver.executeScript('return document.querySelector(".task-card-title *, .task-card-desc *")'), null);
    assert.deepEqual(
      await driver.executeScript('return Array.from(document.querySelectorAll(".task-col-count"), (c) => c.textContent)'),
      ['3', '2', '1', '1'],
    );
    assert.equal((await doubleRequests(world, { method: 'GET', path: '/app/tasks/meta' })).length, 1);
    await screenshot(world, driver, 'tasks-board');
  });

  it('a card dragged within its column is reordered above its new neighbour', async () => {
    const before = (await doubleRequests(world)).length;
    await drag(world, driver, await pointIn(driver, '[data-task-id="t-c"]'), await pointIn(driver, '[data-task-id="t-a"]', { fy: 0.2 }), {
      until: inColumn('todo', ['t-c', 't-a', 't-b']),
    });
    const [reorder] = await waitForRequests(world, { method: 'POST', path: '/app/tasks/t-c/reorder' }, 1, 'the reorder');
    assert.equal(await driver.executeScript('return document.getElementById("tasks-modal-overlay")'), null, 'no editor after a drop');
    assert.deepEqual(jsonBody(reorder), { position: 0 });
    await waitForBoard(driver, { todo: ['t-c', 't-a', 't-b'], doing: ['t-d', 't-e'], verify: ['t-f'], done: ['t-g'] }, 'the reload');
    const sent = await tasksRequestsSince(world, before);
    assert.deepEqual(sent.filter((r) => !r.startsWith('GET ')), ['POST /app/tasks/t-c/reorder']);
  });

  it('a card dragged into another column is moved, then given the mean of its neighbours', async () => {
    const before = (await doubleRequests(world)).length;
    await drag(world, driver, await pointIn(driver, '[data-task-id="t-a"]'), await pointIn(driver, '[data-task-id="t-e"]', { fy: 0.2 }), {
      until: inColumn('doing', ['t-d', 't-a', 't-e']),
    });
    // The reorder follows the move's reply, so once it is in, both are.
    await waitForRequests(world, { method: 'POST', path: '/app/tasks/t-a/reorder' }, 1, 'the reorder');
    await waitForBoard(driver, { todo: ['t-c', 't-b'], doing: ['t-d', 't-a', 't-e'], verify: ['t-f'], done: ['t-g'] }, 'the reload');
    const sent = (await doubleRequests(world)).slice(before).filter((r) => r.method === 'POST' && r.path.startsWith('/app/tasks'));
    assert.deepEqual(
      sent.map((r) => [r.path, jsonBody(r)]),
      [
        ['/app/tasks/t-a/move', { status: 'doing' }],
        ['/app/tasks/t-a/reorder', { position: 2000 }],
      ],
    );
    // The drag's block on text selection ends with the drop's requests.
    await waitForPage(driver, `return ['user-select', '-webkit-user-select'].every((p) => document.body.style.getPropertyValue(p) === '')`, 'text selection allowed again');
  });

  it('a failed move shows the error banner and the reload puts the card back', async () => {
    await addRoutes(world, [{ method: 'POST', path: '/app/tasks/t-b/move', status: 409, body: { error: 'Task <t-b> is locked' } }]);
    await drag(world, driver, await pointIn(driver, '[data-task-id="t-b"]'), await pointIn(driver, '#task-col-body-verify', { fy: 0.8 }), {
      until: inColumn('verify', ['t-f', 't-b']),
    });
    await waitVisible(driver, '#tasks-error');
    assert.equal(await textOf(driver, '#tasks-error'), 'Drag failed: Task <t-b> is locked');
    await waitForBoard(driver, { todo: ['t-c', 't-b'], doing: ['t-d', 't-a', 't-e'], verify: ['t-f'], done: ['t-g'] }, 'the card back');
    assert.equal((await doubleRequests(world, { path: '/app/tasks/t-b/reorder' })).length, 0);
    await screenshot(world, driver, 'tasks-drag-failed');
  });

  it('filters by assignee and tag, searches, and hides Done without asking the service', async () => {
    await click(driver, '#tasks-filter-assignee .task-picker-trigger');
    await waitVisible(driver, '#tasks-filter-assignee.open .task-picker-menu');
    assert.deepEqual(
      await driver.executeScript(
        'return Array.from(document.querySelectorAll("#tasks-filter-assignee .task-picker-menu > *"), (e) => e.textContent)',
      ),
      ['All assignees', '— Unassigned only', 'Agents', 'Ada', 'Zed <bot>', 'Team members', 'Sam Sample', 'mail-only@quorvane.test'],
    );
    // The menu opens 4 px under its trigger, at its left edge.
    const [trigger, menu] = await driver.executeScript(
      `return ['.task-picker-trigger', '.task-picker-menu'].map((part) => {
         const r = document.querySelector('#tasks-filter-assignee ' + part).getBoundingClientRect();
         return { left: Math.round(r.left), top: Math.round(r.top), bottom: Math.round(r.bottom) };
       });`,
    );
    assert.deepEqual([menu.left, menu.top], [trigger.left, trigger.bottom + 4]);
    await screenshot(world, driver, 'tasks-picker-open');
    // Opening the other filter closes this one.
    await click(driver, '#tasks-filter-tag .task-picker-trigger');
    await waitHidden(driver, '#tasks-filter-assignee .task-picker-menu');
    await click(driver, '#tasks-filter-tag .task-picker-trigger');
    await waitHidden(driver, '#tasks-filter-tag .task-picker-menu');

    await choose(driver, 'tasks-filter-assignee', 'agent:ag-ada');
    await waitForBoard(driver, { todo: [], doing: ['t-a'], verify: ['t-f'], done: [] }, 'Ada only');
    assert.deepEqual(
      await driver.executeScript(`return Array.from(document.querySelectorAll('.task-col-body'), (b) => getComputedStyle(b, '::before').content === '"No tasks"');`),
      [true, false, false, true],
      'the empty columns say "No tasks"',
    );
    assert.equal((await doubleRequests(world, { method: 'GET', path: '/app/tasks' })).at(-1).query, 'assigneeAgentId=ag-ada');
    assert.equal(await textOf(driver, '#tasks-filter-assignee .task-picker-trigger-label'), 'Ada');

    await choose(driver, 'tasks-filter-assignee', 'unassigned:');
    await waitForBoard(driver, { todo: ['t-c'], doing: [], verify: [], done: [] }, 'unassigned only');
    // The board looks the same with the tag as without: wait for its request.
    await choose(driver, 'tasks-filter-tag', 'urgent');
    await waitUntil(
      async () => (await doubleRequests(world, { method: 'GET', path: '/app/tasks' })).some((r) => r.query === 'unassigned=1&tag=urgent'),
      'the list asked for with the tag',
    );
    await choose(driver, 'tasks-filter-assignee', '');
    await waitForBoard(driver, { todo: ['t-c'], doing: ['t-d'], verify: [], done: [] }, 'urgent only');
    await choose(driver, 'tasks-filter-tag', '');

    await typeInto(driver, '#tasks-search-input', 'go echo');
    await waitForBoard(driver, { todo: [], doing: [], verify: [], done: [] }, 'no match');
    const searches = (await doubleRequests(world, { method: 'GET', path: '/app/tasks' })).filter((r) => r.query.startsWith('q='));
    assert.deepEqual(searches.map((r) => r.query), ['q=go+echo'], 'one request after the typing stopped');
    await driver.executeScript('const f = document.getElementById("tasks-search-input"); f.value = ""; f.dispatchEvent(new InputEvent("input", { bubbles: true }));');
    await waitForBoard(driver, { todo: ['t-c', 't-b'], doing: ['t-d', 't-a', 't-e'], verify: ['t-f'], done: ['t-g'] }, 'all again');

    const listings = (await doubleRequests(world, { method: 'GET', path: '/app/tasks' })).length;
    await click(driver, '#tasks-hide-done');
    await waitForBoard(driver, { todo: ['t-c', 't-b'], doing: ['t-d', 't-a', 't-e'], verify: ['t-f'] }, 'Done hidden');
    await screenshot(world, driver, 'tasks-hide-done');
    await click(driver, '#tasks-hide-done');
    await waitForBoard(driver, { todo: ['t-c', 't-b'], doing: ['t-d', 't-a', 't-e'], verify: ['t-f'], done: ['t-g'] }, 'Done back');
    assert.equal((await doubleRequests(world, { method: 'GET', path: '/app/tasks' })).length, listings);
  });

  it('clears the tasks matching the filter after a confirmation, and says how many', async () => {
    await choose(driver, 'tasks-filter-tag', 'seo');
    await waitForBoard(driver, { todo: [], doing: ['t-d'], verify: ['t-f'], done: [] }, 'seo only');
    await choose(driver, 'tasks-filter-assignee', 'agent:ag-ada');
    await waitForBoard(driver, { todo: [], doing: [], verify: ['t-f'], done: [] }, 'seo and Ada');
    await click(driver, '[data-task-action="clear"]');
    await waitVisible(driver, '#modal-confirm');
    assert.equal(await textOf(driver, '#modal-confirm-title'), 'Clear tasks?');
    assert.equal(
      await textOf(driver, '#modal-confirm-msg'),
      'This will delete every task matching the current filter. This cannot be undone.',
    );
    await pressConfirm(driver);
    const [clear] = await waitForRequests(world, { method: 'POST', path: '/app/tasks/clear' }, 1, 'the clear');
    assert.deepEqual(jsonBody(clear), { assigneeAgentId: 'ag-ada', tag: 'seo' });
    await waitForPage(driver, 'return document.getElementById("modal-confirm-title").textContent === "Tasks cleared"', 'the report');
    assert.equal(await textOf(driver, '#modal-confirm-msg'), 'Deleted 1 task(s).');
    await pressConfirm(driver);
    await choose(driver, 'tasks-filter-assignee', '');
    await choose(driver, 'tasks-filter-tag', '');
    await waitForBoard(driver, { todo: ['t-c', 't-b'], doing: ['t-d', 't-a', 't-e'], verify: [], done: ['t-g'] }, 'Foxtrot gone');
  });

  it('creates a task with status, assignee and tags chosen in the editor', async () => {
    await click(driver, '[data-task-action="new"]');
    await waitVisible(driver, '#tasks-modal-overlay .task-modal');
    assert.equal(await textOf(driver, '.task-modal-title'), 'New Task');
    await waitForPage(driver, 'return document.activeElement && document.activeElement.id === "tasks-edit-title"', 'the title focused');
    assert.equal(await driver.executeScript('return document.querySelector("#tasks-modal-overlay [data-task-action=delete], #tasks-comments-list")'), null);

    await typeInto(driver, '#tasks-edit-title', '  Write <release> notes  ');
    await typeInto(driver, '#tasks-edit-desc', 'line one\n  line two ');
    await choose(driver, 'tasks-edit-status', 'verify');
    await choose(driver, 'tasks-edit-assignee', 'user:u-sam');
    await typeInto(driver, '#tasks-edit-tags-input', 'SEO,');
    await typeInto(driver, '#tasks-edit-tags-input', 'seo\n');
    await typeInto(driver, '#tasks-edit-tags-input', `${'x'.repeat(51)}\n`);
    await typeInto(driver, '#tasks-edit-tags-input', 'ur');
    await waitVisible(driver, '.task-chip-suggestion[data-tag="urgent"]');
    await click(driver, '.task-chip-suggestion[data-tag="urgent"]');
    await typeInto(driver, '#tasks-edit-tags-input', 'later');
    assert.deepEqual(
      await driver.executeScript('return Array.from(document.querySelectorAll(".task-chip"), (c) => c.firstChild.textContent)'),
      ['seo', 'urgent'],
    );
    await click(driver, '#tasks-save-btn');
    const [created] = await waitForRequests(world, { method: 'POST', path: '/app/tasks' }, 1, 'the create');
    assert.deepEqual(jsonBody(created), {
      title: 'Write <release> notes',
      description: 'line one\n  line two ',
      status: 'verify',
      tags: ['seo', 'urgent', 'later'],
      assigneeAgentId: null,
      assigneeUserId: 'u-sam',
    });
    await waitForPage(driver, 'return !document.getElementById("tasks-modal-overlay")', 'the editor to close');
    await waitForPage(
      driver,
      'return Array.from(document.querySelectorAll("#task-col-body-verify .task-card-title"), (t) => t.textContent).join("|") === "Write <release> notes"',
      'the new card',
    );
  });

  it('edits a task, shows its comments as typed, and adds one', async () => {
    await openEditor(driver, 't-d');
    assert.equal(await textOf(driver, '.task-modal-title'), 'Edit Task');
    assert.equal(await textOf(driver, '.task-modal-id'), 't-d');
    assert.equal(await driver.executeScript('return document.getElementById("tasks-edit-title").value'), 'Delta');
    await waitForPage(driver, 'return document.querySelectorAll("#tasks-comments-list .task-comment").length === 3', 'the comments');
    const comments = await driver.executeScript(
      `return Array.from(document.querySelectorAll('#tasks-comments-list .task-comment'), (c) =>
         [c.querySelector('.task-comment-author').textContent, c.querySelector('.task-comment-body').textContent]);`,
    );
    assert.deepEqual(comments, [
      ['🤖 Ada', '**Done?**\n- one\n  - two <script>'],
      ['👤 Member', 'by someone gone'],
      ['—', 'by nobody'],
    ]);
    assert.equal(await textOf(driver, '#tasks-edit-assignee .task-picker-trigger-label'), 'Zed <bot>');
    await screenshot(world, driver, 'tasks-editor');

    await typeInto(driver, '#tasks-comment-input', '   ');
    await click(driver, '[data-task-action="add-comment"]');
    await typeInto(driver, '#tasks-comment-input', '*ok*\n  indented');
    await click(driver, '[data-task-action="add-comment"]');
    const [comment] = await waitForRequests(world, { method: 'POST', path: '/app/tasks/t-d/comments' }, 1, 'the comment');
    assert.deepEqual(jsonBody(comment), { body: '*ok*\n  indented' });
    await waitForPage(driver, 'return document.querySelectorAll("#tasks-comments-list .task-comment").length === 4', 'the new comment');
    assert.equal(await textOf(driver, '#tasks-comments-list .task-comment:last-child .task-comment-author'), '👤 Sam Sample');
    assert.equal(await driver.executeScript('return document.getElementById("tasks-comment-input").value'), '');

    await driver.executeScript('document.getElementById("tasks-edit-title").value = ""');
    await click(driver, '#tasks-save-btn');
    assert.equal(await textOf(driver, '#tasks-edit-error'), 'Title is required.');
    await driver.executeScript('document.getElementById("tasks-edit-title").value = "Delta, edited"');
    await choose(driver, 'tasks-edit-assignee', '');
    await click(driver, '.task-chip-x[data-chip-idx="0"]');
    await click(driver, '#tasks-save-btn');
    const [put] = await waitForRequests(world, { method: 'PUT', path: '/app/tasks/t-d' }, 1, 'the save');
    assert.deepEqual(jsonBody(put), {
      title: 'Delta, edited',
      description: 'Has comments',
      status: 'doing',
      tags: ['urgent'],
      assigneeAgentId: null,
      assigneeUserId: null,
    });
    await waitForPage(
      driver,
      'const c = document.querySelector("[data-task-id=t-d]"); return c && c.querySelector(".task-card-title").textContent === "Delta, edited" && c.querySelector(".task-card-assignee").textContent === "— Unassigned"',
      'the edited card',
    );
  });

  it('an assignee the meta does not know is kept when saving without touching it', async () => {
    await openEditor(driver, 't-e');
    assert.equal(await textOf(driver, '#tasks-edit-assignee .task-picker-trigger-label'), '— Unassigned');
    await click(driver, '#tasks-save-btn');
    const [put] = await waitForRequests(world, { method: 'PUT', path: '/app/tasks/t-e' }, 1, 'the save');
    assert.equal(jsonBody(put).assigneeAgentId, 'ag-gone');
    await waitForPage(driver, 'return !document.getElementById("tasks-modal-overlay")', 'the editor to close');
  });

  it('a click on the backdrop closes the editor; selecting text out past the box does not', async () => {
    await openEditor(driver, 't-c');
    await drag(world, driver, await pointIn(driver, '#tasks-edit-title', { fx: 0.05 }), await pointIn(driver, '#tasks-modal-overlay', { fx: 0.02 }));
    assert.notEqual(await driver.executeScript('return document.getElementById("tasks-modal-overlay")'), null);
    await clickAt(world, driver, '#tasks-modal-overlay', { fx: 0.02 });
    await waitForPage(driver, 'return !document.getElementById("tasks-modal-overlay")', 'the editor to close');
  });

  it('copies the task id to the clipboard', async () => {
    await openEditor(driver, 't-c');
    // A real click: the clipboard takes writes only from a user's gesture.
    await clickAt(world, driver, '#tasks-copy-id-btn');
    // The mark and its title go back after a moment: both are read at once.
    const title = await waitForPage(
      driver,
      'const button = document.getElementById("tasks-copy-id-btn"); return button.querySelector("i").className === "bi bi-clipboard-check" && button.title;',
      'the copied mark',
    );
    assert.equal(title, 'Copied: t-c');
    // What the clipboard holds, pasted with the keyboard into the comment box.
    await clickAt(world, driver, '#tasks-comment-input');
    await pressKeys(world, 'ctrl+v');
    await waitForPage(driver, 'return document.getElementById("tasks-comment-input").value === "t-c"', 'the pasted id');
    await waitForPage(driver, 'return document.querySelector("#tasks-copy-id-btn i").className === "bi bi-clipboard"', 'the mark to go');
    assert.equal(await driver.executeScript('return document.getElementById("tasks-copy-id-btn").title'), 'Copy task ID');
    await closeEditor(driver);
  });

  it('deletes a task after a confirmation shown above the editor', async () => {
    await openEditor(driver, 't-b');
    await click(driver, '#tasks-modal-overlay [data-task-action="delete"]');
    await waitVisible(driver, '#modal-confirm');
    assert.equal(await textOf(driver, '#modal-confirm-title'), 'Delete this task?');
    const onTop = await driver.executeScript(
      `const box = document.querySelector('#modal-confirm-btn').getBoundingClientRect();
       return document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2).id;`,
    );
    assert.equal(onTop, 'modal-confirm-btn');
    await pressConfirm(driver);
    await waitForRequests(world, { method: 'DELETE', path: '/app/tasks/t-b' }, 1, 'the delete');
    await waitForPage(driver, 'return !document.getElementById("tasks-modal-overlay") && !document.querySelector("[data-task-id=t-b]")', 'the card gone');
  });

  it('a late comments reply for a task whose editor was closed is not drawn into the next one', async () => {
    const late = [{ author_agent_id: null, author_user_id: null, created_at: '2026-12-15T11:00:00Z', body: 'LATE, for Golf' }];
    await addRoutes(world, [{ method: 'GET', path: '/app/tasks/t-g/comments', delay_ms: 1500, body: { comments: late } }]);
    await openEditor(driver, 't-g');
    await closeEditor(driver);
    await openEditor(driver, 't-c');
    await waitForPage(driver, 'return document.getElementById("tasks-comments-list").textContent === "No comments yet."', "Charlie's comments");
    // The same slow request, asked after the page's: once it answers, the
    // page's has answered too.
    await invoke(driver, 'tasks_request', { args: { method: 'GET', path: '/app/tasks/t-g/comments' } });
    await pageTimersDue(driver, 0);
    assert.equal(await textOf(driver, '#tasks-comments-list'), 'No comments yet.');
    await closeEditor(driver);
  });

  it('a reply that is not JSON shows its status and opens no editor', async () => {
    await addRoutes(world, [
      { method: 'GET', path: '/app/tasks/t-c', status: 502, content_type: 'text/html', body: '<html><body>Bad gateway</body></html>' },
    ]);
    await click(driver, '.task-card[data-task-id="t-c"]');
    await waitVisible(driver, '#tasks-error');
    assert.equal(await textOf(driver, '#tasks-error'), 'HTTP 502');
    assert.equal(await driver.executeScript('return document.getElementById("tasks-modal-overlay")'), null);
  });

  it('a sign-out forgets the board: the next account starts with no filter and loads its own meta', async () => {
    await choose(driver, 'tasks-filter-tag', 'urgent');
    await waitForPage(driver, 'return !document.querySelector("[data-task-id=t-a]")', 'the filtered board');
    await openEditor(driver, 't-d');
    const metas = (await doubleRequests(world, { path: '/app/tasks/meta' })).length;
    await click(driver, '.app-header-right .header-btn:last-child');
    await waitVisible(driver, '#auth-screen');
    assert.equal(await driver.executeScript('return document.getElementById("tasks-modal-overlay")'), null);

    await signInSecondAccount(world, driver);
    // The Tasks panel is shown again, drawn afresh for the new account.
    await waitForRequests(world, { path: '/app/tasks/meta' }, metas + 1, 'the meta of the new account');
    await waitForPage(driver, 'return document.querySelectorAll("#task-col-body-todo .task-card").length === 1', 'the board');
    assert.equal(await textOf(driver, '#tasks-filter-tag .task-picker-trigger-label'), 'All tags');
    const listing = (await doubleRequests(world, { method: 'GET', path: '/app/tasks' })).at(-1);
    assert.equal(listing.query, '');
    assert.equal(listing.headers.authorization, `Bearer ${SECOND_ACCOUNT_TOKEN}`);
  });
});
