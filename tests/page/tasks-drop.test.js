import { dropPlan, dropPosition, readPosition } from '../../ui/src/tasks/drag.js';

describe('dropPosition', () => {
  test.each([
    ['between spread neighbours', 1000, 3000, 2000],
    ['between neighbours one apart: one more than the card above', 1000, 1001, 1001],
    ['between equal neighbours: one more than the card above', 5, 5, 6],
    ['between neighbours two apart', 1000, 1002, 1001],
    ['the mean is rounded down', 1000, 1003, 1001],
    ['below zero', -1000, 0, -500],
    ['at the top: 1000 less than the card below', null, 1000, 0],
    ['at the bottom: 1000 more than the card above', 1000, null, 2000],
    ['into an empty column: no position', null, null, null],
  ])('%s', (_, prev, next, expected) => {
    expect(dropPosition(prev, next)).toBe(expected);
  });
});

describe('readPosition', () => {
  test.each([
    [1500, 1500],
    ['1500', 1500],
    [' 25 ', 25],
    ['-3.5', -3.5],
    ['', null],
    ['   ', null],
    ['abc', null],
    [null, null],
    [undefined, null],
    [Number.NaN, null],
    [Number.POSITIVE_INFINITY, null],
    [{}, null],
  ])('%j', (value, expected) => {
    expect(readPosition(value)).toBe(expected);
  });
});

// A column as the board draws it, for the drop's view of the neighbours.
function column(status, ids) {
  const body = document.createElement('div');
  body.dataset.status = status;
  for (const id of ids) {
    const card = document.createElement('div');
    card.className = 'task-card';
    card.dataset.taskId = id;
    body.appendChild(card);
  }
  return body;
}

const card = (body, id) => body.querySelector(`[data-task-id="${id}"]`);

describe('dropPlan', () => {
  const tasks = [
    { id: 'a', status: 'todo', position: 1000 },
    { id: 'b', status: 'todo', position: '3000' },
    { id: 'c', status: 'doing', position: 1000 },
    { id: 'd', status: 'doing', position: 'soon' },
    { id: 'x', status: 'doing', position: 500 },
  ];

  test('a card dropped between two cards of another column gets the mean and the new status', () => {
    const from = column('doing', ['c']);
    const to = column('todo', ['a', 'x', 'b']);
    expect(dropPlan({ item: card(to, 'x'), from, to, oldIndex: 1, newIndex: 1 }, tasks)).toMatchObject({
      taskId: 'x',
      fromStatus: 'doing',
      newStatus: 'todo',
      statusChanged: true,
      newPosition: 2000,
      moved: true,
    });
  });

  test('a card dropped back where it was sends nothing', () => {
    const to = column('todo', ['a', 'b']);
    expect(dropPlan({ item: card(to, 'a'), from: to, to, oldIndex: 0, newIndex: 0 }, tasks)).toBeNull();
  });

  test('a card dropped into an empty column gets only the new status', () => {
    const from = column('todo', ['b']);
    const to = column('verify', ['a']);
    expect(dropPlan({ item: card(to, 'a'), from, to, oldIndex: 0, newIndex: 0 }, tasks)).toMatchObject({
      statusChanged: true,
      newPosition: null,
    });
  });

  test('within a column, to the top', () => {
    const to = column('todo', ['b', 'a']);
    expect(dropPlan({ item: card(to, 'b'), from: to, to, oldIndex: 1, newIndex: 0 }, tasks)).toMatchObject({
      statusChanged: false,
      newPosition: 0,
    });
  });

  test('a neighbour unknown to the board, or without a readable position, counts as absent', () => {
    const to = column('doing', ['ghost', 'c', 'd']);
    // above: a card the list does not hold; below: a position that is no number
    expect(dropPlan({ item: card(to, 'c'), from: to, to, oldIndex: 2, newIndex: 1 }, tasks)).toMatchObject({
      newPosition: null,
      moved: false,
    });
    const lone = column('doing', ['x', 'd']);
    expect(dropPlan({ item: card(lone, 'x'), from: lone, to: lone, oldIndex: 1, newIndex: 0 }, tasks).newPosition).toBeNull();
  });

  test('a card without an id is ignored', () => {
    const to = column('todo', ['a']);
    const item = document.createElement('div');
    to.appendChild(item);
    expect(dropPlan({ item, from: to, to, oldIndex: 0, newIndex: 1 }, tasks)).toBeNull();
  });
});
