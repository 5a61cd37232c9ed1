// The entry module installs every listener once and puts every name the
// inline handlers call on the global object. The page's own markup is loaded
// with main.js behind the bridge stand-in and a restored session; then one
// click or key press on what each listener serves has exactly one effect,
// and every event of the shell has one subscriber.
import { readdirSync, readFileSync } from 'node:fs';
import { vi } from 'vitest';

import { recordingBridge, settle } from './bridge-stand-in.js';

// Cards and rows past the first drawing wait for a press on the board
// instead of later frames, so that the press's own effect shows.
vi.stubGlobal('requestAnimationFrame', () => 0);
vi.stubGlobal('cancelAnimationFrame', () => undefined);

const uiDir = `${import.meta.dirname}/../../ui`;
const STORED = { accessToken: 'token', refreshToken: 'refresh', user: { email: 'ada@example.test' } };
const READY_AGENT = { id: 'ag-1', display_name: 'Ada', status: 'active', agent_id: 'i-1', setup_step: 'active', bot_username: 'ada_bot' };
// More To-do cards than a drawing of the columns holds at once.
const TASKS = Array.from({ length: 30 }, (_, i) => ({ id: `t-${i}`, title: `Task ${i}`, status: 'todo' }));

function tasksAnswer({ method, path }) {
  if (path === '/app/tasks/meta') return { agents: [], members: [], tags: ['urgent'] };
  if (method === 'GET' && path.startsWith('/app/tasks/t-') && path.endsWith('/comments')) return { comments: [] };
  if (method === 'GET' && path.startsWith('/app/tasks/t-')) return { task: TASKS[0] };
  if (method === 'GET') return { tasks: TASKS };
  return {};
}

const ANSWERS = {
  read_protected_session: STORED,
  get_app_info: { version: '1.0.0', platform: 'linux' },
  list_team_agents: [READY_AGENT],
  list_inbox_items: [{ id: 'item-1', status: 'pending', selected_text: 'Read this' }],
  list_stowbay_files: { files: [{ id: 'f-1', filename: 'report.pdf' }], total: 1 },
  get_watched_folders: ['/home/ada/Drop'],
  get_watched_folder_states: [{ path: '/home/ada/Drop', watching: true, problem: null }],
  list_composio_toolkits: [{ slug: 'github', name: 'GitHub', is_connected: false }],
  list_agent_notes: [{ id: 'n-1', content: 'A note' }],
  connect_composio_app: 'https://apps.example.test/authorise',
  tasks_request: (args) => ({ status: 200, json: tasksAnswer(args.args) }),
  // The poll loops wait for ever: their replies are no part of this.
  poll_inbox_events: () => new Promise(() => {}),
  poll_desktop_notifications: () => new Promise(() => {}),
};

let calls;
const subscribed = [];
const count = (name, test = () => true) => calls.filter((c) => c.name === name && test(c.args)).length;
const byId = (id) => document.getElementById(id);

beforeAll(async () => {
  for (const level of ['log', 'info', 'warn', 'error']) vi.spyOn(console, level).mockImplementation(() => {});
  const page = new DOMParser().parseFromString(readFileSync(`${uiDir}/index.html`, 'utf8'), 'text/html');
  document.body.innerHTML = page.body.innerHTML;
  calls = recordingBridge((name, args) => {
    const answer = ANSWERS[name];
    return typeof answer === 'function' ? answer(args) : (answer ?? null);
  });
  window.quorvaneShell.listen = (name) => {
    subscribed.push(name);
    return Promise.resolve(() => {});
  };
  await import('../../ui/src/main.js');
  await vi.waitFor(() => expect(byId('app-screen').style.display).toBe('block'), { timeout: 10_000 });
}, 30_000);

afterAll(() => vi.restoreAllMocks());

// Shows a panel and waits for its own drawing with `selector` in it; the
// tasks board also for the drawing its first list brings, which replaces the
// first one.
async function showPanel(id, selector) {
  performance.clearMarks('tasks:drawn');
  const drawing = window.switchPanel(id);
  await vi.waitFor(() => {
    expect(performance.getEntriesByName(`qv-panel-drawn:${id}`).map((mark) => mark.detail)).toContain(drawing);
    if (id === 'tasks') expect(performance.getEntriesByName('tasks:drawn')).not.toHaveLength(0);
    expect(document.querySelector(`#main-content ${selector}`)).not.toBeNull();
  });
}

function click(selector) {
  const element = document.querySelector(selector);
  expect(element).not.toBeNull();
  element.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 }));
}

function key(target, init) {
  target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
}

function pressEnterIn(id, text) {
  const field = byId(id);
  field.value = text;
  key(field, { key: 'Enter' });
}

// Answers every question on screen with Cancel; how many there were.
function dismissQuestions() {
  let asked = 0;
  while (!byId('modal-confirm').classList.contains('hidden') && asked < 5) {
    asked += 1;
    window.closeModal('modal-confirm');
  }
  return asked;
}

// Focus moves inside the question while Tab is pressed there.
let tabMoves = 0;

// Each listener: what the user does, and the effect to count (which must
// grow by exactly one).
const LISTENERS = [
  {
    listener: "the question's keys (Tab moves the focus by one control)",
    act: () => {
      window.openGenericConfirm('Reboot "Ada"?', 'Tab goes round the buttons.', () => {});
      const modal = byId('modal-confirm');
      const moved = () => (tabMoves += 1);
      modal.addEventListener('focusin', moved);
      key(document.activeElement, { key: 'Tab' });
      modal.removeEventListener('focusin', moved);
    },
    effect: () => tabMoves,
  },
  {
    listener: 'the keyboard shortcuts (Ctrl+O opens the file dialog)',
    act: () => key(document.body, { key: 'o', ctrlKey: true }),
    effect: () => count('dialog.open'),
  },
  {
    listener: "the page's clicks (an agent's Telegram chat button)",
    act: async () => {
      await showPanel('agents', '[data-qv-tg-username]');
      click('[data-qv-tg-username]');
    },
    effect: () => count('shell.open', (args) => args.url.includes('ada_bot')),
  },
  {
    listener: 'the agents panel (Refresh)',
    act: async () => {
      await showPanel('agents', '[data-agents-refresh]');
      click('[data-agents-refresh]');
    },
    effect: () => count('list_team_agents'),
  },
  {
    listener: 'the inbox panel (an item marked done)',
    act: async () => {
      await showPanel('inbox', '[data-inbox-ack]');
      click('[data-inbox-ack]');
    },
    effect: () => count('ack_inbox_item'),
  },
  {
    listener: "the inbox's quick task field (Enter)",
    act: async () => {
      await showPanel('inbox', '#quick-task-input');
      pressEnterIn('quick-task-input', 'From the inbox');
    },
    effect: () => count('submit_to_inbox', (args) => JSON.stringify(args).includes('From the inbox')),
  },
  {
    listener: 'the files panel (a file opened)',
    act: async () => {
      await showPanel('files', '[data-file-action="open"]');
      click('[data-file-action="open"]');
    },
    effect: () => count('open_stowbay_file'),
  },
  {
    listener: 'the watched-folders panel (a folder removed)',
    act: async () => {
      await showPanel('watched', '#watched-list [data-watched-index]');
      click('#watched-list [data-watched-index]');
    },
    effect: () => count('unwatch_folder'),
  },
  {
    listener: 'the settings panel (the dashboard link)',
    act: async () => {
      await showPanel('settings', '[data-settings-dashboard]');
      click('[data-settings-dashboard]');
    },
    effect: () => count('shell.open', (args) => !args.url.includes('ada_bot')),
  },
  {
    listener: 'the connected-apps panels (Connect on a card)',
    act: async () => {
      await showPanel('connectApps', '.toolkit-card-btn');
      click('.toolkit-card-btn');
      await vi.waitFor(() => expect(count('connect_composio_app')).toBeGreaterThan(0));
    },
    effect: () => count('connect_composio_app'),
  },
  {
    listener: "the tasks board's controls (Clear…)",
    act: async () => {
      await showPanel('tasks', '.task-root [data-task-action="clear"]');
      click('.task-root [data-task-action="clear"]');
    },
    // Each installed listener asks the question once more.
    effect: (() => {
      let asked = 0;
      return () => {
        asked += dismissQuestions();
        return asked;
      };
    })(),
  },
  {
    listener: 'the task drag (a press on the board draws every card at once)',
    act: async () => {
      await showPanel('tasks', '#tasks-board .task-card');
      byId('tasks-board').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 }));
      document.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, cancelable: true, button: 0 }));
    },
    // 1 once every card is drawn.
    effect: () => Number(document.querySelectorAll('#task-col-body-todo .task-card').length === TASKS.length),
  },
  {
    listener: 'the task pickers (a trigger opens its menu)',
    act: async () => {
      await showPanel('tasks', '#tasks-filter-tag .task-picker-trigger');
      click('#tasks-filter-tag .task-picker-trigger');
    },
    effect: () => document.querySelectorAll('.task-picker.open').length,
  },
  {
    listener: 'the task editor (a card opened)',
    act: async () => {
      click('#main-content');
      await showPanel('tasks', '#tasks-board .task-card');
      click('#tasks-board .task-card');
    },
    effect: () => count('tasks_request', (args) => args.args.path === '/app/tasks/t-0'),
  },
  {
    listener: "the agent notes' list (a note deleted)",
    act: async () => {
      window.openNotesModal('ag-1');
      await vi.waitFor(() => expect(document.querySelector('#notes-list .note-delete-btn')).not.toBeNull());
      click('#notes-list .note-delete-btn');
    },
    effect: () => count('delete_agent_note'),
  },
  {
    listener: "the agent notes' field (Enter)",
    act: () => pressEnterIn('notes-new-input', 'Another note'),
    effect: () => count('create_agent_note'),
  },
  {
    listener: 'the agent forms (a role chip chosen)',
    act: () => {
      window.openCreateAgentModal();
      click('#create-agent-roles-chips .role-chip');
    },
    effect: () => document.querySelectorAll('#create-agent-roles-chips .role-chip.active').length,
  },
  {
    listener: "the send-file overlay's field (Enter)",
    act: () => pressEnterIn('send-file-task-input', 'About this file'),
    effect: () => count('submit_to_inbox', (args) => JSON.stringify(args).includes('About this file')),
  },
  {
    listener: "the quick-invoke overlay's field (Enter)",
    act: () => pressEnterIn('quick-invoke-input', 'From anywhere'),
    effect: () => count('submit_to_inbox', (args) => JSON.stringify(args).includes('From anywhere')),
  },
];

for (const { listener, act, effect } of LISTENERS) {
  test(`${listener}: one action, one effect`, async () => {
    const before = effect();
    await act();
    await settle();
    expect(effect() - before).toBe(1);
    dismissQuestions();
  });
}

test('every event of the shell has one subscriber', () => {
  const events = [
    'quick-invoke',
    'deep-link-received',
    'qv-deep-link-forwarded',
    'qv-stowbay-deep-link',
    'qv-stowbay-cli-upload',
    'folder-watcher-file-detected',
    'watched-folders-changed',
    'stowbay-upload-progress',
    'drag-drop',
  ];
  const times = Object.fromEntries(events.map((name) => [name, subscribed.filter((s) => s === name).length]));
  expect(times).toEqual(Object.fromEntries(events.map((name) => [name, 1])));
});

test('every name an inline handler calls, in index.html or in markup a panel draws, is on the global object', () => {
  const sources = [
    readFileSync(`${uiDir}/index.html`, 'utf8'),
    ...readdirSync(`${uiDir}/src`, { recursive: true })
      .filter((file) => file.endsWith('.js'))
      .map((file) => readFileSync(`${uiDir}/src/${file}`, 'utf8')),
  ];
  const handlers = sources.flatMap((source) => [...source.matchAll(/\son(?:click|input|change|drop|drag\w*|key\w+)="([^"]*)"/g)].map((m) => m[1]));
  // The free names of each handler: not a member, a string, a value the
  // panel puts in (${…}) or a word of the language.
  const names = new Set(
    handlers.flatMap((code) =>
      [...code.replace(/\$\{[^}]*\}/g, '0').replace(/'[^']*'/g, "''").matchAll(/(?<![.\w$])[A-Za-z_$][\w$]*/g)].map((m) => m[0]),
    ),
  );
  for (const word of ['if', 'return', 'false', 'this', 'event']) names.delete(word);
  expect(names.size).toBeGreaterThan(30);
  expect([...names].filter((name) => !(name in window))).toEqual([]);
});
