// What the user sees of the board's writes while the account stays: a
// comment sent once however often it is pressed, a card dropped between two
// others saving its place and reloading the board, a move answered after a
// sign-out sending no reorder under the next account, and a save or delete
// reply that never touches the editor of another task opened since.
import { vi } from 'vitest';

import { heldCall, settle } from './bridge-stand-in.js';

const pending = [];
vi.mock('../../ui/src/core/bridge.js', () => ({
  invokeCommand: vi.fn((name, args) => heldCall(pending, name, args.args)),
}));

// The delete's question is answered at once: what is tested is its reply.
const confirmed = [];
vi.mock('../../ui/src/core/confirm.js', async (original) => ({
  ...(await original()),
  openGenericConfirm: (title, message, action) => confirmed.push(action),
}));

const { tasksState } = await import('../../ui/src/tasks/store.js');
const { installTaskEditorListeners, renderTaskEditor, tasksDeleteFromEditor, tasksOpenEditor, tasksSaveFromEditor } = await import(
  '../../ui/src/tasks/editor.js'
);
const { handleTaskDragEnd } = await import('../../ui/src/tasks/drag.js');
const { runSignOutHooks } = await import('../../ui/src/core/lifecycle.js');
const { uiState } = await import('../../ui/src/core/state.js');

const requests = () => pending.map((p) => `${p.args.method} ${p.args.path}${p.args.body ? ` ${JSON.stringify(p.args.body)}` : ''}`);
function answer(request, status, json) {
  const i = pending.findIndex((p) => `${p.args.method} ${p.args.path}` === request);
  expect(i, `${request} was sent`).toBeGreaterThanOrEqual(0);
  const [call] = pending.splice(i, 1);
  call.resolve({ status, json });
}
const banner = () => document.getElementById('tasks-error');
const editorError = () => document.getElementById('tasks-edit-error');

// Two columns: todo holds a, b, c (positions 1000, 2000, 3000), doing holds d.
const TASKS = [
  { id: 'a', status: 'todo', position: 1000 },
  { id: 'b', status: 'todo', position: 2000 },
  { id: 'c', status: 'todo', position: 3000 },
  { id: 'd', status: 'doing', position: 1000 },
];
function drawBoard() {
  document.getElementById('main-content').innerHTML = `<div class="task-root"><div id="tasks-error" style="display:none"></div><div id="tasks-board">
    <div id="task-col-body-todo" data-status="todo">${['a', 'b', 'c'].map((id) => `<div class="task-card" data-task-id="${id}"></div>`).join('')}</div>
    <div id="task-col-body-doing" data-status="doing"><div class="task-card" data-task-id="d"></div></div>
  </div></div>`;
  tasksState.tasks = TASKS.map((t) => ({ ...t }));
}

// Moves a card before `beforeId` (null: to the end) of column `to`, as a
// drop leaves the columns, and hands the drop's end to the board.
function dropCard(id, toStatus, beforeId) {
  const card = document.querySelector(`[data-task-id="${id}"]`);
  const from = card.parentElement;
  const oldIndex = [...from.children].indexOf(card);
  const to = document.getElementById(`task-col-body-${toStatus}`);
  to.insertBefore(card, beforeId ? to.querySelector(`[data-task-id="${beforeId}"]`) : null);
  return handleTaskDragEnd({ item: card, from, to, oldIndex, newIndex: [...to.children].indexOf(card) });
}

beforeAll(() => installTaskEditorListeners(document.getElementById('main-content') ?? document.body));

beforeEach(() => {
  pending.length = 0;
  confirmed.length = 0;
  uiState.panel = 'tasks';
  document.body.innerHTML = '<div id="main-content"></div>';
  runSignOutHooks();
  tasksState.metaLoaded = true;
  drawBoard();
});

describe('a comment', () => {
  function openWithComment(text) {
    renderTaskEditor({ id: 'a', title: 'A', status: 'todo' });
    document.getElementById('tasks-comment-input').value = text;
  }
  const addComment = () => document.querySelector('[data-task-action="add-comment"]').click();

  test('pressed twice while on its way is posted once, and the field is empty once it was sent', async () => {
    openWithComment('Looks done');
    addComment();
    addComment();
    await settle();
    expect(requests()).toEqual(['POST /app/tasks/a/comments {"body":"Looks done"}']);
    answer('POST /app/tasks/a/comments', 200, { ok: true });
    await settle();
    expect(document.getElementById('tasks-comment-input').value).toBe('');
    // The comments are listed again; a press now with nothing typed sends nothing.
    expect(requests()).toEqual(['GET /app/tasks/a/comments']);
    addComment();
    await settle();
    expect(requests()).toEqual(['GET /app/tasks/a/comments']);
  });

  test('that failed stays in the field with its error, and can be sent again', async () => {
    openWithComment('Looks done');
    addComment();
    await settle();
    answer('POST /app/tasks/a/comments', 500, { error: 'comments are down' });
    await settle();
    expect(document.getElementById('tasks-comment-input').value).toBe('Looks done');
    expect(editorError().textContent).toBe('comments are down');
    addComment();
    await settle();
    expect(requests()).toEqual(['POST /app/tasks/a/comments {"body":"Looks done"}']);
  });
});

describe('a card dropped between two others', () => {
  test.each([
    ['of its own column', 'c', 'todo', 'b', [], 'POST /app/tasks/c/reorder {"position":1500}'],
    ['of another column', 'd', 'todo', 'c', ['POST /app/tasks/d/move {"status":"todo"}'], 'POST /app/tasks/d/reorder {"position":2500}'],
  ])('%s saves its place between them, then the board is reloaded', async (_, id, to, before, moves, reorder) => {
    const drop = dropCard(id, to, before);
    await settle();
    for (const move of moves) {
      expect(requests()).toEqual([move]);
      answer(move.split(' ').slice(0, 2).join(' '), 200, { ok: true });
      await settle();
    }
    expect(requests()).toEqual([reorder]);
    answer(reorder.split(' ').slice(0, 2).join(' '), 200, { ok: true });
    await settle();
    expect(requests()).toEqual(['GET /app/tasks']);
    answer('GET /app/tasks', 200, { tasks: TASKS });
    await drop;
    expect(banner().style.display).toBe('none');
  });

  test('whose place is refused says "Drag failed:" with the reason, and the board is reloaded', async () => {
    const drop = dropCard('c', 'todo', 'b');
    await settle();
    answer('POST /app/tasks/c/reorder', 409, { error: 'the board changed' });
    await settle();
    expect(banner().textContent).toBe('Drag failed: the board changed');
    expect(banner().style.display).toBe('');
    expect(requests()).toEqual(['GET /app/tasks']);
    answer('GET /app/tasks', 200, { tasks: TASKS });
    await drop;
  });

  test.each([
    ['its move answered after a sign-out sends no reorder', 'd', 'POST /app/tasks/d/move'],
    ['its reorder answered after a sign-out reloads nothing', 'c', 'POST /app/tasks/c/reorder'],
  ])('%s under the next account', async (_, id, first) => {
    const drop = dropCard(id, 'todo', 'b');
    await settle();
    runSignOutHooks();
    // The next account signs in and opens its board.
    uiState.token = 'next-account';
    drawBoard();
    answer(first, 200, { ok: true });
    await drop;
    await settle();
    expect(requests()).toEqual([]);
  });
});

describe("a reply for the editor of one task, with another task's editor opened since", () => {
  // Opens A's editor, starts the write, then opens B's editor and types in it.
  async function writeThenOpenB(start) {
    renderTaskEditor({ id: 'a', title: 'A', status: 'todo' });
    start();
    await settle();
    renderTaskEditor({ id: 'b', title: 'B', status: 'todo' });
    document.getElementById('tasks-edit-title').value = 'B, being edited';
  }
  const writes = [
    ['a save', () => tasksSaveFromEditor('a'), 'PUT /app/tasks/a'],
    [
      'a delete',
      () => {
        tasksDeleteFromEditor('a');
        confirmed.pop()();
      },
      'DELETE /app/tasks/a',
    ],
  ];

  test.each(writes)('%s that succeeds leaves B open with what was typed', async (_, start, request) => {
    await writeThenOpenB(start);
    answer(request, 200, { ok: true, task: { id: 'a' } });
    await settle();
    expect(document.getElementById('tasks-modal-overlay')?.dataset.taskId).toBe('b');
    expect(document.getElementById('tasks-edit-title').value).toBe('B, being edited');
  });

  test.each(writes)("%s that fails is said on the board, not in B's editor", async (_, start, request) => {
    await writeThenOpenB(start);
    answer(request, 500, { error: 'task a could not be written' });
    await settle();
    expect(document.getElementById('tasks-modal-overlay')?.dataset.taskId).toBe('b');
    expect(document.getElementById('tasks-edit-title').value).toBe('B, being edited');
    expect(editorError().style.display).toBe('none');
    expect(banner().textContent).toBe('task a could not be written');
    expect(banner().style.display).toBe('');
  });
});

test('a task that answers after another card was opened leaves that editor and what was typed in it', async () => {
  const first = tasksOpenEditor('a');
  const second = tasksOpenEditor('b');
  await settle();
  answer('GET /app/tasks/b', 200, { task: { id: 'b', title: 'B', status: 'todo' } });
  await second;
  await settle();
  document.getElementById('tasks-edit-title').value = 'B, being edited';
  answer('GET /app/tasks/a', 200, { task: { id: 'a', title: 'A', status: 'todo' } });
  await first;
  await settle();
  expect(document.getElementById('tasks-modal-overlay').dataset.taskId).toBe('b');
  expect(document.getElementById('tasks-edit-title').value).toBe('B, being edited');
});
