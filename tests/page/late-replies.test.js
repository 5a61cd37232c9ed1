// Every list of the page against the two late replies it must drop: an
// older request that answers after a newer one, and a reply that comes after
// a sign-out. The real modules run; the bridge holds every call until the
// test answers it.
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

// Frames run as ordinary tasks, so that settling runs them.
vi.stubGlobal('requestAnimationFrame', (fn) => setTimeout(fn, 0));
vi.stubGlobal('cancelAnimationFrame', (id) => clearTimeout(id));

let pending;
beforeEach(() => {
  pending = [];
  window.quorvaneShell = {
    invoke: (name, args) => new Promise((resolve) => pending.push({ name, args, resolve })),
  };
  uiState.token = 'token';
  uiState.panel = 'agents';
});
afterEach(() => stopInboxPolling());

const settle = async () => {
  for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
};
const texts = (selector) => [...document.querySelectorAll(selector)].map((e) => e.textContent);
const toasts = () => texts('.notif-text');
const tasksReply = (json) => ({ status: 200, json });

// Each list: how a request starts (n = 1 older, 2 newer), the command it
// sends and the reply to request n, and what the page shows; `shows(n)` is
// what it must show when request n's reply is the one used (0: none).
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
  },
  {
    list: 'tasks list',
    command: 'tasks_request',
    prepare: () => {
      tasksState.metaLoaded = true;
      document.body.innerHTML = '<div id="main-content"><div id="tasks-board"></div></div>';
    },
    start: (n) => {
      tasksState.searchQuery = `search ${n}`;
      return reloadTasks();
    },
    reply: (n) => tasksReply({ tasks: [{ id: `t-${n}`, title: `task ${n}`, status: 'todo' }] }),
    shown: () => texts('.task-card-title'),
    shows: (n) => (n ? [`task ${n}`] : []),
  },
  {
    list: 'tasks board load',
    command: 'tasks_request',
    prepare: () => {
      uiState.panel = 'tasks';
      tasksState.metaLoaded = true;
      document.body.innerHTML = '<div id="main-content"></div>';
    },
    // The board's load, then a search typed while it is on its way.
    start: (n) => (n === 1 ? tasksBoot() : reloadTasks()),
    reply: (n) => tasksReply({ tasks: [{ id: `t-${n}`, title: `task ${n}`, status: 'todo' }] }),
    shown: () => tasksState.tasks.map((t) => t.title),
    shows: (n) => (n ? [`task ${n}`] : []),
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
