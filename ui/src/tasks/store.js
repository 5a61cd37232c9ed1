// What the tasks board's modules share: the board's state, the request
// wrapper of the service's task API, the meta record (agents, members,
// tags), the statuses, the error display and the guard of list replies. The
// board, the drag, the editor and the comments import this module; it
// imports none of them.
import { invokeCommand } from '../core/bridge.js';
import { newestOnly, sameAccount } from '../core/late-replies.js';
import { onSignOut } from '../core/lifecycle.js';
import { html, setText } from '../core/markup.js';
import { finishRowsNow } from '../panels/row-chunks.js';
import { agentAssignee, memberAssignee } from './assignee.js';

export const taskStatuses = ['todo', 'doing', 'verify', 'done'];
export const taskStatusLabels = { todo: 'To-do', doing: 'Doing', verify: 'Verify', done: 'Done' };
export const taskStatusColors = { todo: '#b8b8e8', doing: '#80c0f0', verify: '#f0c080', done: '#80d090' };

export const tasksSearchDebounceMs = 300;
export const tasksErrorHideMs = 6000;
// A click that follows a drop this soon is the drop's own, not a press on a card.
export const dropClickGuardMs = 350;

// The key under which the cards left for later frames are appended.
export const LATER_CARDS = 'tasks-board';

function emptyMeta() {
  return { agents: [], members: [], tags: [], orchestrator: {} };
}

function initialTasksState() {
  return {
    tasks: [],
    meta: emptyMeta(),
    metaLoaded: false,
    loading: false,
    hideDone: false,
    filterAssignee: '',
    filterTag: '',
    searchQuery: '',
    modalTags: [],
    modalStatus: 'todo',
    modalAssignee: '',
    // A card is pressed (and maybe dragged); a list that arrives meanwhile
    // waits in `tasks` until the card is let go, with listHeld saying what to
    // draw then: 'columns', or 'panel' for a whole new panel.
    cardHeld: false,
    listHeld: false,
    // When the last drop ended (ms since the epoch).
    droppedAt: 0,
    _searchTimer: undefined,
  };
}

export const tasksState = initialTasksState();
let tasksMetaPromise = null;

// Every request of the task list (the board's load, a reload) takes a ticket:
// only the newest one's reply is drawn.
export const taskListReplies = newestOnly();

// Sign-out: the board belongs to the account that signed out. The drag lists
// are let go by their own module.
onSignOut(() => {
  clearTimeout(tasksState._searchTimer);
  Object.assign(tasksState, initialTasksState());
  tasksMetaPromise = null;
});

// Routines that run after every drawing of the columns (the drag lists).
const columnsHooks = [];

export function onColumnsDrawn(fn) {
  columnsHooks.push(fn);
}

export function columnsDrawn() {
  for (const fn of columnsHooks) fn();
}

// Timeline marks for the benchmarks ("tasks:reply", "tasks:drawn",
// "tasks:drop"): only the latest of each is kept.
export function markTasks(name) {
  performance.clearMarks(name);
  performance.mark(name);
}

export function tasksErrorMessage(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string' && error.message) return error.message;
  return String(error);
}

// Calls the service's task API; resolves with the reply's JSON, rejects with
// an Error carrying one message text.
export async function tasksApi(method, path, body) {
  const args = { method, path };
  if (body !== undefined) args.body = body;
  let reply;
  try {
    reply = await invokeCommand('tasks_request', { args });
  } catch (error) {
    throw new Error(tasksErrorMessage(error));
  }
  const status = reply?.status;
  const json = reply?.json;
  if (typeof status === 'number' && status >= 400) {
    const text = json && typeof json.error === 'string' && json.error !== '' ? json.error : `HTTP ${status}`;
    throw new Error(text);
  }
  return json;
}

export function mergeMeta(reply) {
  if (reply === null || typeof reply !== 'object' || Array.isArray(reply)) return false;
  for (const [key, value] of Object.entries(reply)) tasksState.meta[key] = value;
  tasksState.metaLoaded = true;
  return true;
}

export async function ensureTasksMeta() {
  if (tasksState.metaLoaded) return;
  if (!tasksMetaPromise) {
    // Shared by its callers; a sign-out drops its reply.
    const current = sameAccount();
    const request = tasksApi('GET', '/app/tasks/meta')
      .then((reply) => {
        if (current()) mergeMeta(reply);
      })
      .catch(() => undefined)
      .finally(() => {
        if (tasksMetaPromise === request) tasksMetaPromise = null;
      });
    tasksMetaPromise = request;
  }
  await tasksMetaPromise;
}

export function memberDisplayName(member) {
  const name = [member?.first_name, member?.last_name].filter((part) => part).join(' ');
  return name || member?.email || '';
}

export function agentIconHtml() {
  return html`<i class="bi bi-cpu-fill task-icon task-icon-agent" aria-hidden="true"></i>`;
}

export function personIconHtml() {
  return html`<i class="bi bi-person-circle task-icon task-icon-person" aria-hidden="true"></i>`;
}

export function listOf(value) {
  return Array.isArray(value) ? value : [];
}

export function agentsOfMeta() {
  return listOf(tasksState.meta.agents).filter((a) => a && typeof a === 'object');
}

export function membersOfMeta() {
  return listOf(tasksState.meta.members).filter((m) => m && typeof m === 'object');
}

export function assigneeOptions() {
  return [
    ...agentsOfMeta().map((a) => ({
      value: agentAssignee(a.id),
      group: 'Agents',
      html: html`${agentIconHtml()}${a.display_name}`,
    })),
    ...membersOfMeta().map((m) => ({
      value: memberAssignee(m.id),
      group: 'Team members',
      html: html`${personIconHtml()}${memberDisplayName(m)}`,
    })),
  ];
}

// Appends every card still waiting now: a drag works on whole columns.
export function finishTaskCards() {
  finishRowsNow(LATER_CARDS);
}

let bannerHideTimer;

// The board's error banner, whatever editor is open.
export function showBoardError(text) {
  const banner = document.getElementById('tasks-error');
  if (!banner) return;
  setText(banner, text);
  banner.style.display = '';
  // One timer: an error shown while an earlier one is up gets its full time.
  clearTimeout(bannerHideTimer);
  bannerHideTimer = setTimeout(() => {
    banner.style.display = 'none';
  }, tasksErrorHideMs);
}

export function showTasksError(text) {
  const editorError = document.getElementById('tasks-edit-error');
  if (editorError) {
    setText(editorError, text);
    editorError.style.display = '';
    return;
  }
  showBoardError(text);
}

// Shows an error of the editor of `taskId` (null: a new task): in that
// editor when it is the one open; otherwise on the board, never in the
// editor of another task.
export function showTaskEditorError(taskId, text) {
  const overlay = document.getElementById('tasks-modal-overlay');
  if (!overlay || overlay.dataset.taskId === (taskId ?? '')) showTasksError(text);
  else showBoardError(text);
}
