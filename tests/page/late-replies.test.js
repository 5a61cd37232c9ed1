// Every list of the page against the two late replies it must drop: an
// older request that answers after a newer one, and a reply that comes after
// a sign-out; each as a success and, where the page tells of a failure, as a
// failure. The real modules run; the bridge holds every call until the test
// answers it.
import { vi } from 'vitest';

import { runSignOutHooks } from '../../ui/src/core/lifecycle.js';
import { html } from '../../ui/src/core/markup.js';
import { uiState } from '../../ui/src/core/state.js';
import { loadAgents } from '../../ui/src/panels/agents.js';
import { loadComposioToolkits } from '../../ui/src/panels/apps.js';
import { loadStowbayFiles } from '../../ui/src/panels/files.js';
import { loadInboxItems } from '../../ui/src/panels/inbox.js';
import { loadAgentNotes } from '../../ui/src/panels/notes.js';
import { scheduleInboxPoll, startInboxPolling, stopInboxPolling } from '../../ui/src/panels/polls.js';
import { sendQuickTask } from '../../ui/src/panels/quick-task.js';
import { appendRowsLater } from '../../ui/src/panels/row-chunks.js';
import { reloadTasks, tasksBoot, tasksState } from '../../ui/src/tasks/board.js';
import { loadTaskComments } from '../../ui/src/tasks/comments.js';
import { tasksOpenEditor } from '../../ui/src/tasks/editor.js';
import { ensureTasksMeta } from '../../ui/src/tasks/store.js';
import { holdingBridge, settle } from './bridge-stand-in.js';

// Frames run as ordinary tasks, so that settling runs them.
vi.stubGlobal('requestAnimationFrame', (fn) => setTimeout(fn, 0));
vi.stubGlobal('cancelAnimationFrame', (id) => clearTimeout(id));

let pending;
beforeEach(() => {
  pending = holdingBridge();
  uiState.token = 'token';
  uiState.panel = 'agents';
});
afterEach(() => stopInboxPolling());

const texts = (selector) => [...document.querySelectorAll(selector)].map((e) => e.textContent);
const toasts = () => texts('.notif-text');
const tasksReply = (json) => ({ status: 200, json });
// The text of the tasks board's error banner while it shows.
const tasksBanner = () => {
  const banner = document.getElementById('tasks-error');
  return banner && banner.style.display !== 'none' ? [banner.textContent] : [];
};
const FAILURE = 'Network error: connection refused';

// Each list: how a request starts (n = 1 older, 2 newer), the command it
// sends and the reply to request n, and what the page shows; `shows(n)` is
// what it must show when request n's reply is the one used (0: none).
// `failed` and `failedShows`: what the error readout (`error()`, toasts
// unless said) and `shown()` give when request 1's reply was used and the
// newer request 2 fails with FAILURE (a failed list is emptied, except the
// tasks board's, which keeps its cards and shows the banner).
const LISTS = [
  {
    list: 'agents',
    command: 'list_team_agents',
    prepare: () => {
      uiState.agents = [];
    },
    start: () => loadAgents(),
    reply: (n) => [{ id: `agent-${n}` }],
    shown: () => uiState.agents.map((a) => a.id),
    shows: (n) => (n ? [`agent-${n}`] : []),
    failedShows: [],
    failed: [],
  },
  {
    list: 'notes',
    command: 'list_agent_notes',
    prepare: () => {
      document.body.innerHTML = '<input id="notes-agent-id" value="ag-1"><div id="notes-list"></div>';
    },
    start: () => loadAgentNotes('ag-1'),
    reply: (n) => [{ id: `note-${n}`, content: `note ${n}` }],
    shown: () => texts('.note-content'),
    shows: (n) => (n ? [`note ${n}`] : []),
    error: () => texts('.notes-failed'),
    failedShows: [],
    failed: [FAILURE],
  },
  {
    list: 'inbox',
    command: 'list_inbox_items',
    prepare: () => {
      uiState.inboxItems = [];
    },
    start: () => loadInboxItems(),
    reply: (n) => [{ id: `item-${n}`, status: 'pending' }],
    shown: () => uiState.inboxItems.map((i) => i.id),
    shows: (n) => (n ? [`item-${n}`] : []),
    failedShows: [],
    failed: [],
  },
  {
    list: 'files',
    command: 'list_stowbay_files',
    prepare: () => {
      uiState.stowbayFiles = [];
      uiState.stowbayPage = 1;
      document.body.innerHTML = '<div id="stowbay-file-list"></div>';
    },
    start: (n) => {
      uiState.stowbaySearchQuery = `search ${n}`;
      return loadStowbayFiles();
    },
    reply: (n) => ({ files: [{ id: `f-${n}`, filename: `file ${n}` }], total: 1 }),
    shown: () => texts('.file-name'),
    shows: (n) => (n ? [`file ${n}`] : []),
    error: () => texts('.empty-state-text'),
    failedShows: [],
    failed: ['Failed to load files'],
  },
  {
    list: 'apps',
    command: 'list_composio_toolkits',
    prepare: () => {
      document.body.innerHTML = '<div id="sidebar-connected-apps"></div>';
      uiState.composioToolkits = [];
      uiState.connectedApps = [];
    },
    start: () => loadComposioToolkits(),
    reply: (n) => [{ slug: `app-${n}`, name: `App ${n}`, is_connected: true }],
    shown: () => texts('.sidebar-app-name'),
    shows: (n) => (n ? [`App ${n}`] : []),
    failedShows: [],
    failed: [],
  },
  {
    list: 'tasks list',
    command: 'tasks_request',
    prepare: () => {
      tasksState.metaLoaded = true;
      document.body.innerHTML = '<div id="main-content"><div id="tasks-error" style="display:none"></div><div id="tasks-board"></div></div>';
    },
    start: (n) => {
      tasksState.searchQuery = `search ${n}`;
      return reloadTasks();
    },
    reply: (n) => tasksReply({ tasks: [{ id: `t-${n}`, title: `task ${n}`, status: 'todo' }] }),
    shown: () => texts('.task-card-title'),
    shows: (n) => (n ? [`task ${n}`] : []),
    error: tasksBanner,
    failedShows: ['task 1'],
    failed: [FAILURE],
  },
  {
    list: 'tasks board load',
    command: 'tasks_request',
    prepare: () => {
      uiState.panel = 'tasks';
      tasksState.metaLoaded = true;
      document.body.innerHTML = '<div id="main-content"><div id="tasks-error" style="display:none"></div></div>';
    },
    // The board's load, then a search typed while it is on its way.
    start: (n) => (n === 1 ? tasksBoot() : reloadTasks()),
    reply: (n) => tasksReply({ tasks: [{ id: `t-${n}`, title: `task ${n}`, status: 'todo' }] }),
    shown: () => tasksState.tasks.map((t) => t.title),
    shows: (n) => (n ? [`task ${n}`] : []),
    error: tasksBanner,
    failedShows: ['task 1'],
    failed: [FAILURE],
  },
  {
    list: 'comments',
    command: 'tasks_request',
    prepare: () => {
      document.body.innerHTML = '<div id="tasks-comments-list" data-task-id="t-1"></div>';
    },
    start: () => loadTaskComments('t-1'),
    reply: (n) => tasksReply({ comments: [{ body: `comment ${n}` }] }),
    shown: () => texts('.task-comment-body'),
    shows: (n) => (n ? [`comment ${n}`] : []),
    error: () => texts('.task-comments-failed'),
    failedShows: [],
    failed: [FAILURE],
  },
  {
    list: 'inbox poll (generations)',
    command: 'poll_inbox_events',
    prepare: () => {
      uiState.inboxEventsCursor = null;
    },
    // Each start of the loop is a generation; its first poll is asked at once.
    start: () => {
      startInboxPolling();
      scheduleInboxPoll(0);
    },
    reply: (n) => ({ events: [], next_cursor: `cursor-${n}` }),
    shown: () => (uiState.inboxEventsCursor?.startsWith('cursor-') ? uiState.inboxEventsCursor : 'its own start'),
    shows: (n) => (n ? `cursor-${n}` : 'its own start'),
  },
  {
    list: 'quick task',
    command: 'submit_to_inbox',
    prepare: () => {
      document.body.innerHTML = '';
    },
    start: (n) => sendQuickTask(`task ${n}`).catch(() => undefined),
    reply: () => ({ ok: true }),
    // Both sends say so and reload the inbox; after a sign-out neither does.
    shown: () => [toasts().length, pending.filter((c) => c.name === 'list_inbox_items').length],
    shows: (n) => (n ? [2, 2] : [0, 0]),
  },
  {
    list: 'rows drawn in parts',
    command: null,
    prepare: () => {
      document.body.innerHTML = '<div id="rows"></div>';
    },
    start: (n) => {
      const container = document.getElementById('rows');
      // The drawing puts its first row in itself; the others follow in frames.
      container.innerHTML = `<p>drawing ${n}</p>`;
      appendRowsLater('table', [{ container, items: [`later ${n}`], render: (row) => html`<p>${row}</p>` }]);
    },
    shown: () => texts('#rows p'),
    shows: (n) => (n ? [`drawing ${n}`, `later ${n}`] : ['drawing 1']),
  },
];

// Starts request n; returns its bridge call (null for a list without one).
async function start(entry, n) {
  const before = pending.length;
  entry.start(n);
  if (!entry.command) return null;
  await settle();
  return pending.slice(before).find((c) => c.name === entry.command);
}

function answer(entry, call, n) {
  if (call) call.resolve(entry.reply(n));
}

const errorOf = (entry) => (entry.error ?? toasts)();

describe.each(LISTS)('$list', (entry) => {
  beforeEach(() => {
    runSignOutHooks();
    entry.prepare();
  });

  test('an older request that answers last changes nothing', async () => {
    const older = await start(entry, 1);
    const newer = await start(entry, 2);
    answer(entry, newer, 2);
    await settle();
    answer(entry, older, 1);
    await settle();
    expect(entry.shown()).toEqual(entry.shows(2));
  });

  test('a reply that comes after a sign-out changes nothing', async () => {
    const call = await start(entry, 1);
    runSignOutHooks();
    answer(entry, call, 1);
    await settle();
    expect(entry.shown()).toEqual(entry.shows(0));
  });
});

describe.each(LISTS.filter((entry) => entry.failed))('$list, failing', (entry) => {
  beforeEach(() => {
    runSignOutHooks();
    entry.prepare();
  });

  // What the two late failures below must neither change nor show.
  test("the newest request's failure takes effect", async () => {
    const first = await start(entry, 1);
    answer(entry, first, 1);
    await settle();
    expect(entry.shown()).toEqual(entry.shows(1));
    const newer = await start(entry, 2);
    newer.reject(FAILURE);
    await settle();
    expect([entry.shown(), errorOf(entry)]).toEqual([entry.failedShows, entry.failed]);
  });

  test('an older request that fails last changes nothing and shows nothing', async () => {
    const older = await start(entry, 1);
    const newer = await start(entry, 2);
    answer(entry, newer, 2);
    await settle();
    older.reject(FAILURE);
    await settle();
    expect([entry.shown(), errorOf(entry)]).toEqual([entry.shows(2), []]);
  });

  test('a failure that comes after a sign-out changes nothing and shows nothing', async () => {
    const call = await start(entry, 1);
    runSignOutHooks();
    call.reject(FAILURE);
    await settle();
    expect([entry.shown(), errorOf(entry)]).toEqual([entry.shows(0), []]);
  });
});

// Work of the account that no newer request replaces: only a sign-out makes
// its reply late. `used` is what `shown()` gives when the reply is used,
// `unused` when it is dropped; `failed` (where the page tells of a failure)
// is what the failure shows.
const ACCOUNT_WORK = [
  {
    work: 'tasks meta',
    prepare: () => {
      document.body.innerHTML = '';
    },
    start: () => ensureTasksMeta(),
    reply: tasksReply({ agents: [{ id: 'ag-1', display_name: 'Ada' }], tags: ['urgent'] }),
    shown: () => [tasksState.metaLoaded, tasksState.meta.tags],
    used: [true, ['urgent']],
    unused: [false, []],
  },
  {
    work: 'opening the task editor',
    prepare: () => {
      tasksState.metaLoaded = true;
      document.body.innerHTML = '<div id="main-content"><div id="tasks-error" style="display:none"></div></div>';
    },
    start: () => tasksOpenEditor('t-1'),
    reply: tasksReply({ task: { id: 't-1', title: 'Task one', status: 'doing' } }),
    shown: () => document.getElementById('tasks-edit-title')?.value ?? 'no editor',
    used: 'Task one',
    unused: 'no editor',
    error: tasksBanner,
    failed: [FAILURE],
  },
];

// Starts the work; returns its one bridge call.
async function begin(entry) {
  entry.start();
  await settle();
  expect(pending).toHaveLength(1);
  return pending[0];
}

describe.each(ACCOUNT_WORK)('$work', (entry) => {
  beforeEach(() => {
    runSignOutHooks();
    entry.prepare();
  });

  test('its reply is used while the account is the same', async () => {
    (await begin(entry)).resolve(entry.reply);
    await settle();
    expect(entry.shown()).toEqual(entry.used);
  });

  test('its reply after a sign-out changes nothing', async () => {
    const call = await begin(entry);
    runSignOutHooks();
    call.resolve(entry.reply);
    await settle();
    expect(entry.shown()).toEqual(entry.unused);
  });

});

describe.each(ACCOUNT_WORK.filter((entry) => entry.failed))('$work, failing', (entry) => {
  beforeEach(() => {
    runSignOutHooks();
    entry.prepare();
  });

  test('its failure is told while the account is the same', async () => {
    (await begin(entry)).reject(FAILURE);
    await settle();
    expect([entry.shown(), entry.error()]).toEqual([entry.unused, entry.failed]);
  });

  test('its failure after a sign-out changes nothing and shows nothing', async () => {
    const call = await begin(entry);
    runSignOutHooks();
    call.reject(FAILURE);
    await settle();
    expect([entry.shown(), entry.error()]).toEqual([entry.unused, []]);
  });
});
