// The team's tasks board: the panel with its four columns of task cards,
// loading the list (and the meta record the first time), the filters, the
// search, "Hide Done" and "Clear…". The state, the task API and the error
// display it shares with the drag, the editor and the comments are in
// store.js.
import boardStyles from '../styles/tasks.css?inline';
import { openGenericConfirm } from '../core/confirm.js';
import { delegate } from '../core/delegate.js';
import { sameAccount } from '../core/late-replies.js';
import { html, setHtml } from '../core/markup.js';
import { registerPanel } from '../core/panels.js';
import { uiState } from '../core/state.js';
import { appendRowsLater } from '../panels/row-chunks.js';
import { UNASSIGNED_ONLY, parseAssignee } from './assignee.js';
import { onTaskPickerChoice, renderTaskPicker, setTaskPickerValue } from './picker.js';
import {
  LATER_CARDS,
  agentIconHtml,
  agentsOfMeta,
  assigneeOptions,
  columnsDrawn,
  listOf,
  markTasks,
  memberDisplayName,
  membersOfMeta,
  mergeMeta,
  personIconHtml,
  showTasksError,
  taskListReplies,
  taskStatusColors,
  taskStatusLabels,
  taskStatuses,
  tasksApi,
  tasksErrorMessage,
  tasksSearchDebounceMs,
  tasksState,
} from './store.js';

// The board's state, which the tests read through this module too.
export { tasksState } from './store.js';

// A drawing of the columns holds the first cards of each column, enough to
// fill a tall window; the rest follow a frame at a time.
export const cardsFirst = 24;

export function tasksQueryString() {
  const params = new URLSearchParams();
  const assignee = parseAssignee(tasksState.filterAssignee);
  if (assignee?.kind === 'agent') params.append('assigneeAgentId', assignee.id);
  else if (assignee?.kind === 'user') params.append('assigneeUserId', assignee.id);
  else if (assignee?.kind === 'unassigned') params.append('unassigned', '1');
  if (tasksState.filterTag) params.append('tag', tasksState.filterTag);
  if (tasksState.searchQuery) params.append('q', tasksState.searchQuery);
  const query = params.toString();
  return query ? `?${query}` : '';
}

// The list of a reply; a reply that is no object with keys (what a body
// that is not JSON arrives as) is a failed load. An object without a task
// array is an empty list.
function listFrom(reply) {
  if (reply === null || typeof reply !== 'object' || Array.isArray(reply) || !Object.keys(reply).length) {
    throw new Error('The task list could not be read.');
  }
  return Array.isArray(reply.tasks) ? reply.tasks : [];
}

export async function tasksBoot() {
  if (tasksState.loading) return;
  tasksState.loading = true;
  const account = sameAccount();
  const current = taskListReplies.take();
  const [list, meta] = await Promise.allSettled([
    tasksApi('GET', `/app/tasks${tasksQueryString()}`),
    tasksState.metaLoaded ? Promise.resolve(undefined) : tasksApi('GET', '/app/tasks/meta'),
  ]);
  if (!account()) return;
  tasksState.loading = false;
  // The meta is kept whatever became of the list: the filters need it for
  // the searches that follow a failed load, not only after a Refresh.
  const metaCame = meta.status === 'fulfilled' && meta.value !== undefined && mergeMeta(meta.value);
  try {
    if (list.status === 'rejected') throw list.reason;
    if (meta.status === 'rejected') throw meta.reason;
    markTasks('tasks:reply');
    if (current()) {
      tasksState.tasks = listFrom(list.value);
      rerenderTasksPanel();
      return;
    }
  } catch (error) {
    if (current()) showTasksError(tasksErrorMessage(error));
  }
  // The cards stay as they are (a newer list draws them, or the load
  // failed); the filters and the assignees get the meta now.
  if (metaCame) showNewMeta();
}

export async function reloadTasks() {
  const current = taskListReplies.take();
  try {
    const reply = await tasksApi('GET', `/app/tasks${tasksQueryString()}`);
    if (!current()) return;
    markTasks('tasks:reply');
    tasksState.tasks = listFrom(reply);
    const board = document.getElementById('tasks-board');
    if (!board) return;
    if (tasksState.cardHeld) {
      tasksState.listHeld ||= 'columns';
      return;
    }
    drawTaskColumns(board);
    markTasks('tasks:drawn');
  } catch (error) {
    if (current()) showTasksError(tasksErrorMessage(error));
  }
}

export function rerenderTasksPanel() {
  const main = document.getElementById('main-content');
  if (!main || uiState.panel !== 'tasks') return;
  if (tasksState.cardHeld && document.getElementById('tasks-board')) {
    tasksState.listHeld = 'panel';
    return;
  }
  tasksState.listHeld = false;
  setHtml(main, renderTasksPanel());
  appendLaterCards();
  columnsDrawn();
  markTasks('tasks:drawn');
}

// Draws what arrived while a card was held, once it is let go.
export function drawHeldTasks() {
  const held = tasksState.listHeld;
  if (!held || tasksState.cardHeld) return;
  tasksState.listHeld = false;
  if (held === 'panel') {
    rerenderTasksPanel();
    return;
  }
  const board = document.getElementById('tasks-board');
  if (!board) return;
  drawTaskColumns(board);
  markTasks('tasks:drawn');
}

// Replaces the columns of the board element.
function drawTaskColumns(board) {
  tasksState.listHeld = false;
  setHtml(board, renderTaskColumns());
  appendLaterCards();
  columnsDrawn();
}

// A meta record that came with a list that is not drawn: the filter menus
// are filled again in place, and the shown cards name their assignees.
function showNewMeta() {
  for (const picker of filterPickers()) {
    const element = document.getElementById(picker.id);
    if (!element) continue;
    const drawn = document.createElement('template');
    setHtml(drawn, renderTaskPicker(picker));
    element.replaceWith(drawn.content);
  }
  const board = document.getElementById('tasks-board');
  if (board && !tasksState.cardHeld) drawTaskColumns(board);
}

export function assigneeFilterOptions() {
  return [
    { value: '', label: 'All assignees' },
    { value: UNASSIGNED_ONLY, html: html`<span class="task-muted">— Unassigned only</span>` },
    ...assigneeOptions(),
  ];
}

// A label is drawn through the html template, which cuts and marks it; the
// value is the tag itself.
export function tagFilterOptions() {
  return [{ value: '', label: 'All tags' }, ...listOf(tasksState.meta.tags).map((tag) => ({ value: tag, label: tag }))];
}

// The two filter pickers of the toolbar.
function filterPickers() {
  return [
    {
      id: 'tasks-filter-assignee',
      value: tasksState.filterAssignee,
      options: assigneeFilterOptions(),
      placeholder: 'All assignees',
      ariaLabel: 'Filter by assignee',
    },
    {
      id: 'tasks-filter-tag',
      value: tasksState.filterTag,
      options: tagFilterOptions(),
      placeholder: 'All tags',
      ariaLabel: 'Filter by tag',
    },
  ];
}

// A chosen filter is stored, shown and followed by a reload of the list.
onTaskPickerChoice('tasks-filter-assignee', (value) => {
  tasksState.filterAssignee = value;
  setTaskPickerValue('tasks-filter-assignee', value, assigneeFilterOptions());
  reloadTasks();
});
onTaskPickerChoice('tasks-filter-tag', (value) => {
  tasksState.filterTag = value;
  setTaskPickerValue('tasks-filter-tag', value, tagFilterOptions());
  reloadTasks();
});

export function taskAssigneeHtml(task) {
  if (task.assignee_agent_id) {
    const agent = agentsOfMeta().find((a) => a.id === task.assignee_agent_id);
    return html`${agentIconHtml()}${agent ? agent.display_name : 'Agent'}`;
  }
  if (task.assignee_user_id) {
    const member = membersOfMeta().find((m) => m.id === task.assignee_user_id);
    return html`${personIconHtml()}${member ? memberDisplayName(member) : 'Member'}`;
  }
  return html`<span class="task-muted">— Unassigned</span>`;
}

function textOf(value) {
  return typeof value === 'string' ? value : value === null || value === undefined ? '' : String(value);
}

export function renderTaskCard(task) {
  const description = textOf(task.description);
  // The first 80 characters and "…": only the units that can hold 81
  // characters are read, however long the description.
  const chars = Array.from(description.slice(0, 2 * 81));
  const shortDescription = chars.length > 80 ? `${chars.slice(0, 80).join('')}…` : description;
  const tags = listOf(task.tags).slice(0, 3);
  return html`<div class="task-card" data-task-id="${task.id}"><div class="task-card-title">${textOf(task.title)}</div>${
    description ? html`<div class="task-card-desc">${shortDescription}</div>` : ''
  }<div class="task-card-meta"><span class="task-card-assignee">${taskAssigneeHtml(task)}</span>${
    tags.length ? html`<span class="task-card-tags">${tags.map((tag) => html`<span class="task-card-tag">${textOf(tag)}</span>`)}</span>` : ''
  }</div></div>`;
}

// The cards that the last drawing of the columns left for later frames.
let laterCards = [];

// The columns with the first cards of each; appendLaterCards, once the
// markup is in place, appends the others.
export function renderTaskColumns() {
  const shown = tasksState.hideDone ? tasksState.tasks.filter((t) => t.status !== 'done') : tasksState.tasks;
  laterCards = [];
  const columns = taskStatuses
    .filter((status) => !(status === 'done' && tasksState.hideDone))
    .map((status) => {
      const cards = shown.filter((t) => t.status === status);
      if (cards.length > cardsFirst) laterCards.push({ status, items: cards.slice(cardsFirst) });
      return html`<div class="task-col"><div class="task-col-header"><span class="task-col-title"><span class="task-col-dot" style="background:${taskStatusColors[status]}"></span>${taskStatusLabels[status]}</span><span class="task-col-count">${String(cards.length)}</span></div><div class="task-col-body" data-status="${status}" id="task-col-body-${status}">${cards.slice(0, cardsFirst).map(renderTaskCard)}</div></div>`;
    });
  return html`${columns}`;
}

// Appends, from the next frame on, the cards that the last renderTaskColumns
// left out, below the drawn ones of their column.
export function appendLaterCards() {
  const jobs = laterCards.map(({ status, items }) => ({
    container: document.getElementById(`task-col-body-${status}`),
    items,
    render: renderTaskCard,
  }));
  laterCards = [];
  appendRowsLater(LATER_CARDS, jobs);
}

export function renderTasksPanel() {
  injectTasksStyles();
  return html`<div class="task-root">
  <div class="task-header-row">
    <h2 class="panel-title" style="margin:0">Tasks</h2>
    <div class="task-header-actions">
      <button type="button" class="task-btn task-btn-icon" title="Refresh" aria-label="Refresh" data-task-action="refresh"><i class="bi bi-arrow-clockwise"></i></button>
      <button type="button" class="task-btn task-btn-primary" data-task-action="new"><i class="bi bi-plus-lg"></i> New Task</button>
    </div>
  </div>
  <div class="task-panel-subtitle">Team-shared kanban for agents and humans. Agents move work to <b>Verify</b> when they finish — you do the final review to mark Done.</div>
  <div class="task-toolbar">
    <input id="tasks-search-input" type="search" class="task-search" placeholder="Search by id, title, content…" value="${tasksState.searchQuery}">
    ${filterPickers().map(renderTaskPicker)}
    <label class="task-toggle"><input type="checkbox" id="tasks-hide-done"${tasksState.hideDone ? html` checked` : ''}> Hide Done</label>
    <div class="task-ghost-spacer"></div>
    <button type="button" class="task-btn" title="Delete tasks matching the current filter" data-task-action="clear">Clear…</button>
  </div>
  <div id="tasks-error" class="task-error" style="display:none"></div>
  <div id="tasks-board" class="task-board">${renderTaskColumns()}</div>
</div>`;
}

// The panel's buttons and fields call their routines through one set of
// listeners on the main area, so they work in every drawing of the panel.
// The filter pickers are served by the pickers' own listeners; "New Task"
// and the cards by the editor's.
export function installTaskBoardListeners(main) {
  delegate(main, 'click', '.task-root [data-task-action]', (el) => {
    const action = el.dataset.taskAction;
    if (action === 'refresh') tasksBoot();
    else if (action === 'clear') tasksConfirmClear();
  });
  delegate(main, 'input', '#tasks-search-input', (el, event) => tasksOnSearchInput(event));
  delegate(main, 'change', '#tasks-hide-done', (el, event) => tasksToggleHideDone(event));
}

export function tasksOnSearchInput(event) {
  tasksState.searchQuery = String(event.target.value ?? '').trim();
  clearTimeout(tasksState._searchTimer);
  tasksState._searchTimer = setTimeout(() => {
    tasksState._searchTimer = undefined;
    reloadTasks();
  }, tasksSearchDebounceMs);
}

export function tasksToggleHideDone(event) {
  tasksState.hideDone = Boolean(event.target.checked);
  const board = document.getElementById('tasks-board');
  if (board) drawTaskColumns(board);
  else columnsDrawn();
}

function clearBody() {
  const body = {};
  const assignee = parseAssignee(tasksState.filterAssignee);
  if (assignee?.kind === 'agent') body.assigneeAgentId = assignee.id;
  else if (assignee?.kind === 'user') body.assigneeUserId = assignee.id;
  else if (assignee?.kind === 'unassigned') body.unassigned = true;
  if (tasksState.filterTag) body.tag = tasksState.filterTag;
  if (tasksState.searchQuery) body.q = tasksState.searchQuery;
  return body;
}

export function tasksConfirmClear() {
  const filtered = Boolean(tasksState.filterAssignee || tasksState.filterTag || tasksState.searchQuery);
  const message = filtered
    ? 'This will delete every task matching the current filter. This cannot be undone.'
    : 'No filters are set — this will delete EVERY task in your team. This cannot be undone.';
  // The filters at the time of asking are the ones the user confirmed.
  const body = clearBody();
  openGenericConfirm('Clear tasks?', message, async () => {
    const account = sameAccount();
    try {
      const reply = await tasksApi('POST', '/app/tasks/clear', body);
      if (!account()) return;
      const deleted = Number(reply?.deleted) || 0;
      openGenericConfirm('Tasks cleared', `Deleted ${deleted} task(s).`, () => {});
      await reloadTasks();
    } catch (error) {
      if (account()) showTasksError(tasksErrorMessage(error));
    }
  });
}

export function injectTasksStyles() {
  if (document.getElementById('tasks-style-block')) return;
  const style = document.createElement('style');
  style.id = 'tasks-style-block';
  style.textContent = boardStyles;
  document.head.appendChild(style);
}

registerPanel('tasks', {
  render: renderTasksPanel,
  after: () => {
    appendLaterCards();
    tasksBoot();
  },
});
