// The tasks board's writes (a comment, a delete from the editor, a drag, a
// save) are the account's work: a reply that lands after a sign-out shows
// nothing on the next account's board and reloads nothing for it.
import { vi } from 'vitest';

const pending = [];
vi.mock('../../ui/src/core/bridge.js', () => ({
  invokeCommand: vi.fn(
    (name, args) =>
      new Promise((resolve, reject) => {
        pending.push({ name, method: args.args.method, path: args.args.path, resolve, reject });
      }),
  ),
}));

// The delete's question is answered at once: what is tested is its reply.
const confirmed = [];
vi.mock('../../ui/src/core/confirm.js', async (original) => ({
  ...(await original()),
  openGenericConfirm: (title, message, action) => confirmed.push(action),
}));

const { tasksState } = await import('../../ui/src/tasks/store.js');
const { renderTaskEditor, tasksDeleteFromEditor, tasksSaveFromEditor } = await import('../../ui/src/tasks/editor.js');
const { tasksAddCommentSubmit } = await import('../../ui/src/tasks/comments.js');
const { handleTaskDragEnd } = await import('../../ui/src/tasks/drag.js');
const { runSignOutHooks } = await import('../../ui/src/core/lifecycle.js');
const { uiState } = await import('../../ui/src/core/state.js');

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const OLD_ERROR = 'Task t-1 of old@example.test: forbidden';

// A board with its error banner and two columns, the task in the first.
const BOARD = `<div class="task-root"><div id="tasks-error" style="display:none"></div><div id="tasks-board">
  <div id="task-col-body-todo" data-status="todo"></div>
  <div id="task-col-body-doing" data-status="doing"><div class="task-card" data-task-id="t-1"></div></div>
</div></div>`;

function drawBoard() {
  document.getElementById('main-content').innerHTML = BOARD;
}

const writes = [
  [
    'a comment',
    'POST /app/tasks/t-1/comments',
    async () => {
      renderTaskEditor({ id: 't-1', title: 'Old task', status: 'todo' });
      document.getElementById('tasks-comment-input').value = 'Looks done';
      return tasksAddCommentSubmit('t-1');
    },
  ],
  [
    'a delete from the editor',
    'DELETE /app/tasks/t-1',
    async () => {
      renderTaskEditor({ id: 't-1', title: 'Old task', status: 'todo' });
      tasksDeleteFromEditor('t-1');
      return confirmed.pop()();
    },
  ],
  [
    'a drag to another column',
    'POST /app/tasks/t-1/move',
    async () => {
      tasksState.tasks = [{ id: 't-1', title: 'Old task', status: 'todo' }];
      const card = document.querySelector('.task-card');
      const from = document.getElementById('task-col-body-todo');
      const to = document.getElementById('task-col-body-doing');
      return handleTaskDragEnd({ item: card, from, to, oldIndex: 0, newIndex: 0 });
    },
  ],
  [
    'a save from the editor',
    'PUT /app/tasks/t-1',
    async () => {
      renderTaskEditor({ id: 't-1', title: 'Old task', status: 'todo' });
      return tasksSaveFromEditor('t-1');
    },
  ],
];

const outcomes = [
  ['fails', (request) => request.resolve({ status: 403, json: { error: OLD_ERROR } })],
  ['fails on the way', (request) => request.reject(OLD_ERROR)],
  ['succeeds', (request) => request.resolve({ status: 200, json: { ok: true, task: { id: 't-1' } } })],
];

beforeEach(() => {
  pending.length = 0;
  confirmed.length = 0;
  uiState.panel = 'tasks';
  document.body.innerHTML = '<div id="main-content"></div>';
  runSignOutHooks();
  drawBoard();
});

describe.each(writes)('%s whose reply lands after a sign-out', (_, request, start) => {
  test.each(outcomes)('%s: the next account sees nothing of it and nothing is reloaded', async (__, answer) => {
    const write = start();
    await settle();
    const sent = pending.find((p) => `${p.method} ${p.path}` === request);
    expect(sent).toBeDefined();
    pending.length = 0;

    runSignOutHooks();
    // The next account's board, with an editor open on a task of the same id.
    drawBoard();
    renderTaskEditor({ id: 't-1', title: 'New task', status: 'todo' });

    answer(sent);
    await write;
    await settle();
    expect(document.body.textContent).not.toContain('old@example.test');
    expect(document.getElementById('tasks-error').style.display).toBe('none');
    expect(document.getElementById('tasks-modal-overlay')?.dataset.taskId).toBe('t-1');
    expect(pending.map((p) => `${p.method} ${p.path}`)).toEqual([]);
  });
});

// The same writes while the account stays: the failure is shown and a
// success reloads, so the cases above test the sign-out and nothing else.
describe.each(writes)('%s whose reply lands for the same account', (_, request, start) => {
  test('a failure shows its text', async () => {
    const write = start();
    await settle();
    const sent = pending.find((p) => `${p.method} ${p.path}` === request);
    pending.length = 0;
    sent.resolve({ status: 403, json: { error: OLD_ERROR } });
    // A drag reloads the board after its failure: that reply is not given.
    write.catch(() => undefined);
    await settle();
    expect(document.body.textContent).toContain(OLD_ERROR);
  });
});
