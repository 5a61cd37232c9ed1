// Long columns: the first cards are drawn with the columns and the rest in
// later frames; a press on the board completes them before a drag can start.
import { vi } from 'vitest';

const { cardsFirst, tasksState, tasksToggleHideDone } = await import('../../ui/src/tasks/board.js');
const { dropPlan, installTaskDragListeners } = await import('../../ui/src/tasks/drag.js');

// Animation frames that the test runs one at a time.
const frames = new Map();
let nextFrame = 1;
vi.stubGlobal('requestAnimationFrame', (fn) => {
  frames.set(nextFrame, fn);
  return nextFrame++;
});
vi.stubGlobal('cancelAnimationFrame', (id) => frames.delete(id));
function runFrame() {
  const due = [...frames.values()];
  frames.clear();
  for (const fn of due) fn(performance.now());
}
function runAllFrames() {
  for (let i = 0; i < 1000 && frames.size; i += 1) runFrame();
}

const ids = (status) => Array.from(document.querySelectorAll(`#task-col-body-${status} > .task-card`), (c) => c.dataset.taskId);
const tasks = (count, status) => Array.from({ length: count }, (_, i) => ({ id: `${status}-${i}`, title: `t${i}`, status, position: (i + 1) * 1000 }));
// The columns drawn again, as every redraw of the board does.
const redraw = () => tasksToggleHideDone({ target: { checked: false } });

beforeEach(() => {
  runAllFrames();
  document.body.innerHTML = '<div id="main-content"><div id="tasks-board" class="task-board"></div></div>';
  tasksState.tasks = [...tasks(60, 'todo'), ...tasks(3, 'doing')];
});

test('a long column shows its first cards at once and the others, in order, in later frames', () => {
  redraw();
  expect(ids('todo')).toHaveLength(cardsFirst);
  expect(document.querySelector('.task-col-count').textContent).toBe('60');
  runFrame();
  expect(ids('todo').length).toBeGreaterThan(cardsFirst);
  runAllFrames();
  expect(ids('todo')).toEqual(tasks(60, 'todo').map((t) => t.id));
  expect(ids('doing')).toEqual(['doing-0', 'doing-1', 'doing-2']);
});

test('a redraw drops the cards the previous drawing had still to append', () => {
  redraw();
  tasksState.tasks = tasks(30, 'todo');
  redraw();
  runAllFrames();
  expect(ids('todo')).toEqual(tasks(30, 'todo').map((t) => t.id));
  expect(ids('doing')).toEqual([]);
});

test('a press on the board appends the waiting cards at once, so a drop below the first cards gets its real neighbours', () => {
  redraw();
  installTaskDragListeners(document.getElementById('main-content'));
  const moved = document.querySelector('[data-task-id="doing-1"]');
  moved.dispatchEvent(new Event('pointerdown', { bubbles: true }));
  expect(ids('todo')).toHaveLength(60);
  expect(frames.size).toBe(0);

  // Dropped just below the last card of the first drawing.
  const todo = document.getElementById('task-col-body-todo');
  const from = moved.parentElement;
  todo.insertBefore(moved, todo.children[cardsFirst]);
  const plan = dropPlan({ item: moved, from, to: todo, oldIndex: 1, newIndex: cardsFirst }, tasksState.tasks);
  expect(plan).toMatchObject({ statusChanged: true, newPosition: cardsFirst * 1000 + 500 });
});
