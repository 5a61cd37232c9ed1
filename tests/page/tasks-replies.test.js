// Which replies the board draws: the bridge is replaced by one whose replies
// the test hands out in any order.
import { vi } from 'vitest';

import { heldCall, settle } from './bridge-stand-in.js';

const pending = [];
vi.mock('../../ui/src/core/bridge.js', () => ({
  invokeCommand: vi.fn((name, args) => heldCall(pending, name, args.args)),
}));

const { installTaskBoardListeners, reloadTasks, renderTasksPanel, tasksBoot, tasksState } = await import('../../ui/src/tasks/board.js');
const { installTaskPickerListeners } = await import('../../ui/src/tasks/picker.js');
const { setHtml } = await import('../../ui/src/core/markup.js');
const { showTasksError, tasksErrorHideMs } = await import('../../ui/src/tasks/store.js');
// The drag lists of every drawing of the columns.
await import('../../ui/src/tasks/drag.js');
const { runSignOutHooks } = await import('../../ui/src/core/lifecycle.js');
const { uiState } = await import('../../ui/src/core/state.js');

function answer(path, json, status = 200) {
  const i = pending.findIndex((p) => p.args.path === path);
  const [request] = pending.splice(i, 1);
  request.resolve({ status, json });
}
const titles = () => Array.from(document.querySelectorAll('.task-card-title'), (t) => t.textContent);
const optionValues = (pickerId) => Array.from(document.querySelectorAll(`#${pickerId} .task-picker-option`), (o) => o.dataset.value);

beforeEach(() => {
  pending.length = 0;
  uiState.panel = 'tasks';
  document.body.innerHTML = '<div id="main-content"></div>';
  runSignOutHooks();
});

test('of two list requests, only the newer one is drawn, whatever order they answer in', async () => {
  tasksState.metaLoaded = true;
  document.getElementById('main-content').innerHTML = '<div id="tasks-board"></div>';
  tasksState.searchQuery = 'a';
  const first = reloadTasks();
  tasksState.searchQuery = 'ab';
  const second = reloadTasks();
  answer('/app/tasks?q=ab', { tasks: [{ id: '2', title: 'ab', status: 'todo' }] });
  await second;
  answer('/app/tasks?q=a', { tasks: [{ id: '1', title: 'a', status: 'todo' }] });
  await first;
  expect(tasksState.tasks.map((t) => t.id)).toEqual(['2']);
  expect(titles()).toEqual(['ab']);
});

test('a reply that arrives after a sign-out changes nothing', async () => {
  const boot = tasksBoot();
  runSignOutHooks();
  answer('/app/tasks', { tasks: [{ id: '1', title: 'old account', status: 'todo' }] });
  answer('/app/tasks/meta', { agents: [{ id: 'a', display_name: 'Old' }], tags: ['old'] });
  await boot;
  await settle();
  expect(tasksState.tasks).toEqual([]);
  expect(tasksState.meta.agents).toEqual([]);
  expect(tasksState.metaLoaded).toBe(false);
  expect(tasksState.loading).toBe(false);
  expect(titles()).toEqual([]);
});

test.each([
  ['an error text', 404, { error: 'Task list <gone>' }, 'Task list <gone>'],
  ['no error text', 502, {}, 'HTTP 502'],
])('a failed boot with %s shows it literally in the banner and draws nothing', async (_, status, json, shown) => {
  document.getElementById('main-content').innerHTML = '<div id="tasks-error" style="display:none"></div>';
  const boot = tasksBoot();
  answer('/app/tasks', json, status);
  answer('/app/tasks/meta', {});
  await boot;
  const banner = document.getElementById('tasks-error');
  expect(banner.textContent).toBe(shown);
  expect(banner.style.display).toBe('');
  expect(document.querySelector('.task-root')).toBeNull();
});

test('a sign-out closes an open editor and forgets its working values', async () => {
  const { renderTaskEditor } = await import('../../ui/src/tasks/editor.js');
  renderTaskEditor({ id: 't1', title: 'x', status: 'doing', tags: ['a'], assignee_user_id: 'u1' });
  expect(document.getElementById('tasks-modal-overlay')).not.toBeNull();
  expect(tasksState.modalTags).toEqual(['a']);
  runSignOutHooks();
  expect(document.getElementById('tasks-modal-overlay')).toBeNull();
  expect([tasksState.modalTags, tasksState.modalStatus, tasksState.modalAssignee]).toEqual([[], 'todo', '']);
});

// A list that arrives while a card is held down (pressed, maybe dragged)
// would replace the card under the pointer; it is drawn when the card is let
// go, unless the drop moved a card and reloads anyway.
test('a list reply that arrives while a card is held is drawn once the card is let go', async () => {
  const board = '<div id="tasks-board"></div>';
  document.getElementById('main-content').innerHTML = board;
  tasksState.metaLoaded = true;
  const first = reloadTasks();
  answer('/app/tasks', { tasks: [{ id: '1', title: 'held', status: 'todo' }] });
  await first;
  const card = document.querySelector('.task-card');
  const press = window.PointerEvent ? ['pointerdown', 'pointerup'] : ['mousedown', 'mouseup'];
  card.dispatchEvent(new MouseEvent(press[0], { bubbles: true, cancelable: true, button: 0 }));

  const second = reloadTasks();
  answer('/app/tasks', { tasks: [{ id: '2', title: 'newer', status: 'todo' }] });
  await second;
  expect(titles()).toEqual(['held']);
  expect(card.isConnected).toBe(true);

  document.dispatchEvent(new MouseEvent(press[1], { bubbles: true, cancelable: true, button: 0 }));
  await settle();
  expect(titles()).toEqual(['newer']);
});

test('a whole panel that arrives while a card is held waits too, and the board draws again after the release', async () => {
  uiState.panel = 'tasks';
  tasksState.metaLoaded = true;
  const boot = tasksBoot();
  answer('/app/tasks', { tasks: [{ id: '1', title: 'held', status: 'todo' }] });
  await boot;
  const press = window.PointerEvent ? ['pointerdown', 'pointerup'] : ['mousedown', 'mouseup'];
  document.querySelector('.task-card').dispatchEvent(new MouseEvent(press[0], { bubbles: true, cancelable: true, button: 0 }));
  const again = tasksBoot();
  answer('/app/tasks', { tasks: [{ id: '2', title: 'newer', status: 'todo' }] });
  await again;
  expect(titles()).toEqual(['held']);
  document.dispatchEvent(new MouseEvent(press[1], { bubbles: true, cancelable: true, button: 0 }));
  await settle();
  expect(titles()).toEqual(['newer']);

  const reload = reloadTasks();
  answer('/app/tasks', { tasks: [{ id: '3', title: 'latest', status: 'todo' }] });
  await reload;
  expect(titles()).toEqual(['latest']);
});

// The panel as renderPanel first draws it, before its first list arrives.
function drawFirstPanel() {
  const main = document.getElementById('main-content');
  setHtml(main, renderTasksPanel());
  installTaskBoardListeners(main);
}

test('a search typed while the first list is on its way leaves the filters working, filled with the meta', async () => {
  installTaskPickerListeners();
  drawFirstPanel();
  const boot = tasksBoot();
  tasksState.searchQuery = 'x';
  const search = reloadTasks();
  answer('/app/tasks?q=x', { tasks: [{ id: '2', title: 'found', status: 'todo' }] });
  await search;
  answer('/app/tasks', { tasks: [{ id: '1', title: 'first', status: 'todo' }] });
  answer('/app/tasks/meta', { agents: [{ id: 'ag', display_name: 'Ada' }], members: [], tags: ['urgent'] });
  await boot;
  expect(titles()).toEqual(['found']);

  document.querySelector('#tasks-filter-assignee .task-picker-trigger').click();
  expect(document.getElementById('tasks-filter-assignee').classList.contains('open')).toBe(true);
  expect(Array.from(document.querySelectorAll('#tasks-filter-tag .task-picker-option'), (o) => o.dataset.value)).toEqual(['', 'urgent']);
  document.querySelector('#tasks-filter-assignee [data-value="agent:ag"]').click();
  expect(pending.map((p) => p.args.path)).toEqual(['/app/tasks?assigneeAgentId=ag&q=x']);
});

test("a list reply that is not JSON shows the board's error banner", async () => {
  tasksState.metaLoaded = true;
  drawFirstPanel();
  const boot = tasksBoot();
  answer('/app/tasks', {});
  await boot;
  const banner = document.getElementById('tasks-error');
  expect(banner.textContent).toBe('The task list could not be read.');
  expect(banner.style.display).toBe('');
});

test('the meta that came with a failed first list fills the filters, and the search that follows keeps them', async () => {
  installTaskPickerListeners();
  drawFirstPanel();
  const boot = tasksBoot();
  answer('/app/tasks', { error: 'Service busy' }, 503);
  answer('/app/tasks/meta', { agents: [{ id: 'ag', display_name: 'Ada' }], members: [], tags: ['urgent'] });
  await boot;
  expect(document.getElementById('tasks-error').textContent).toBe('Service busy');

  tasksState.searchQuery = 'x';
  const search = reloadTasks();
  answer('/app/tasks?q=x', { tasks: [{ id: '1', title: 'found', status: 'todo', assignee_agent_id: 'ag' }] });
  await search;
  expect(titles()).toEqual(['found']);
  expect(document.querySelector('.task-card-assignee').textContent).toBe('Ada');
  expect(optionValues('tasks-filter-assignee')).toEqual(['', 'unassigned:', 'agent:ag']);
  expect(optionValues('tasks-filter-tag')).toEqual(['', 'urgent']);
});

test("an error shown while an earlier one is up stays its full time; the earlier one's timer does not hide it", () => {
  vi.useFakeTimers();
  try {
    document.getElementById('main-content').innerHTML = '<div id="tasks-error" style="display:none"></div>';
    const banner = document.getElementById('tasks-error');
    const early = 1000;
    showTasksError('first');
    vi.advanceTimersByTime(tasksErrorHideMs - early);
    showTasksError('second');
    vi.advanceTimersByTime(early);
    expect([banner.textContent, banner.style.display]).toEqual(['second', '']);
    vi.advanceTimersByTime(tasksErrorHideMs - early - 1);
    expect(banner.style.display).toBe('');
    vi.advanceTimersByTime(1);
    expect(banner.style.display).toBe('none');
  } finally {
    vi.useRealTimers();
  }
});
