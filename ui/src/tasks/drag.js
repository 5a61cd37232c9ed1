// Dragging task cards within and between the board's columns. Each shown
// column body is a Sortable list in its pointer-driven fallback mode; a drop
// sends the card's new status and a position worked out from its new
// neighbours, then reloads the list.
import Sortable from 'sortablejs';

import { sameAccount } from '../core/late-replies.js';
import { onSignOut } from '../core/lifecycle.js';
import { drawHeldTasks, reloadTasks } from './board.js';
import {
  finishTaskCards,
  markTasks,
  onColumnsDrawn,
  showTasksError,
  taskStatuses,
  tasksApi,
  tasksState,
} from './store.js';

const POSITION_STEP = 1000;

const sortableOptions = {
  group: 'tasks',
  animation: 180,
  easing: 'cubic-bezier(0.2, 0, 0, 1)',
  forceFallback: true,
  fallbackOnBody: true,
  fallbackTolerance: 5,
  delay: 60,
  delayOnTouchOnly: true,
  direction: 'vertical',
  ghostClass: 'task-card-ghost',
  chosenClass: 'task-card-chosen',
  dragClass: 'task-card-drag',
};

// A task's position as a number, or null when it does not read as one.
export function readPosition(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

// The position of a card dropped between neighbours at `prev` (above) and
// `next` (below); either may be null (absent). Positions rise from the top
// of a column to the bottom. Null: no position to send.
export function dropPosition(prev, next) {
  if (prev !== null && next !== null) {
    const middle = Math.floor((prev + next) / 2);
    return middle === prev || middle === next ? prev + 1 : middle;
  }
  if (prev !== null) return prev + POSITION_STEP;
  if (next !== null) return next - POSITION_STEP;
  return null;
}

// The drag lists of the columns drawn last.
let sortables = [];

function destroyTaskSortables() {
  for (const sortable of sortables) {
    try {
      sortable.destroy();
    } catch {
      // a list whose element is gone cannot be destroyed twice; nothing is lost
    }
  }
  sortables = [];
  // A destroyed list lets go of its card without telling.
  tasksState.cardHeld = false;
}

// A pressed card stays in place until it is let go: a list arriving
// meanwhile is held (board.js) and drawn after the release's own events: the
// drop's end handler (a drop that moved a card leaves it to its own reload)
// and the click that opens the card.
function noteCardChosen() {
  tasksState.cardHeld = true;
}

function noteCardLetGo() {
  tasksState.cardHeld = false;
  setTimeout(drawHeldTasks, 0);
}

// Sortable blocks text selection on the body with an inline style while a
// drag runs (in engines it takes for Safari, which this one is by its user
// agent) and clears it on the drop. Clearing it restyles every element of
// the page, about 9,000 with a full board, in the frame that follows the drop:
// the page would take the answer to the move request only after that frame.
// So the drop keeps the block until its requests are on their way, and
// never longer than selectionHoldMaxMs.
const SELECT_PROPS = ['user-select', '-webkit-user-select'];
const selectionHoldMaxMs = 1000;
let dragSelectionBlock = null;

function noteDragStart() {
  const values = SELECT_PROPS.map((prop) => document.body.style.getPropertyValue(prop));
  dragSelectionBlock = values.some(Boolean) ? values : null;
}

// Puts back the block the drag had; returns the routine that lifts it.
function holdDragSelectionBlock() {
  const values = dragSelectionBlock;
  dragSelectionBlock = null;
  if (!values) return () => {};
  const style = document.body.style;
  SELECT_PROPS.forEach((prop, i) => {
    if (values[i]) style.setProperty(prop, values[i]);
  });
  let timer;
  const release = () => {
    if (timer === undefined) return;
    clearTimeout(timer);
    timer = undefined;
    // A drag that started meanwhile owns the block now.
    if (Sortable.active) return;
    for (const prop of SELECT_PROPS) style.removeProperty(prop);
  };
  timer = setTimeout(release, selectionHoldMaxMs);
  return release;
}

function initTaskSortables() {
  destroyTaskSortables();
  for (const status of taskStatuses) {
    if (status === 'done' && tasksState.hideDone) continue;
    const body = document.getElementById(`task-col-body-${status}`);
    if (!body) continue;
    const handlers = { onChoose: noteCardChosen, onUnchoose: noteCardLetGo, onStart: noteDragStart, onEnd: handleTaskDragEnd };
    sortables.push(Sortable.create(body, { ...sortableOptions, ...handlers }));
  }
}

export function updateTaskColumnCounts() {
  for (const status of taskStatuses) {
    const body = document.getElementById(`task-col-body-${status}`);
    const count = body?.closest('.task-col')?.querySelector('.task-col-count');
    if (count) count.textContent = String(body.querySelectorAll('.task-card').length);
  }
}

// What a drop means: the task, its old and new status, whether the status
// changed, and the position from its new neighbours (looked up in `tasks`;
// one missing there counts as absent). Null when nothing is to be sent.
export function dropPlan({ item, from, to, oldIndex, newIndex }, tasks) {
  const taskId = item?.dataset?.taskId;
  if (!taskId) return null;
  const newStatus = to?.dataset?.status;
  const fromStatus = from?.dataset?.status;
  if (newStatus === fromStatus && newIndex === oldIndex) return null;
  const positionOf = (card) => {
    const task = card && tasks.find((t) => t.id === card.dataset.taskId);
    return task ? readPosition(task.position) : null;
  };
  const cards = to ? Array.from(to.querySelectorAll('.task-card')) : [];
  const at = cards.indexOf(item);
  const newPosition = at < 0 ? null : dropPosition(positionOf(cards[at - 1]), positionOf(cards[at + 1]));
  const statusChanged = Boolean(newStatus) && newStatus !== fromStatus;
  return { taskId, fromStatus, newStatus, statusChanged, newPosition, moved: statusChanged || newPosition !== null };
}

export async function handleTaskDragEnd(event) {
  tasksState.droppedAt = Date.now();
  markTasks('tasks:drop');
  const releaseSelection = holdDragSelectionBlock();
  const plan = dropPlan(event, tasksState.tasks);
  if (plan) updateTaskColumnCounts();
  if (!plan?.moved) {
    releaseSelection();
    return;
  }
  // The reload below draws the newest list.
  tasksState.listHeld = false;
  const { taskId, fromStatus, newStatus, newPosition } = plan;
  console.log('[QV] [tasks drag]', { taskId, fromStatus, newStatus, oldIndex: event.oldIndex, newIndex: event.newIndex, newPosition });

  const path = `/app/tasks/${encodeURIComponent(taskId)}`;
  // Replies after a sign-out are the leaving account's: they show nothing
  // and reload no board.
  const account = sameAccount();
  try {
    if (plan.statusChanged) await tasksApi('POST', `${path}/move`, { status: newStatus });
    const reorder = account() && newPosition !== null ? tasksApi('POST', `${path}/reorder`, { position: newPosition }) : undefined;
    releaseSelection();
    await reorder;
    if (account()) await reloadTasks();
  } catch (error) {
    releaseSelection();
    if (!account()) return;
    showTasksError(`Drag failed: ${error.message}`);
    await reloadTasks();
  }
}

// A press on the board completes the columns first: a drag then sees every
// card, and its drop lands between its real neighbours.
export function installTaskDragListeners(main) {
  const completeColumns = (event) => {
    if (event.target instanceof Element && event.target.closest('#tasks-board')) finishTaskCards();
  };
  for (const type of ['pointerdown', 'mousedown', 'touchstart']) {
    main.addEventListener(type, completeColumns, { capture: true, passive: true });
  }
}

// Every drawing of the columns gets its drag lists; a sign-out lets them go.
onColumnsDrawn(initTaskSortables);
onSignOut(destroyTaskSortables);
