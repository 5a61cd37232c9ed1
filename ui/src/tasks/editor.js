// The task editor: a modal built on demand to create a task or to edit one
// (title, description, status, assignee, tags), copy its id, delete it, and
// read and add its comments. It does not exist while closed.
import { openGenericConfirm } from '../core/confirm.js';
import { delegate } from '../core/delegate.js';
import { newestOnly, sameAccount } from '../core/late-replies.js';
import { onSignOut } from '../core/lifecycle.js';
import { html, setHtml, shownText } from '../core/markup.js';
import { assigneeOfTask, parseAssignee } from './assignee.js';
import { reloadTasks, tasksBoot } from './board.js';
import { loadTaskComments, renderTaskCommentsBlock, tasksAddCommentSubmit } from './comments.js';
import { onTaskPickerChoice, renderTaskPicker, setTaskPickerValue } from './picker.js';
import {
  assigneeOptions,
  dropClickGuardMs,
  ensureTasksMeta,
  showBoardError,
  showTasksError,
  taskStatusColors,
  taskStatusLabels,
  taskStatuses,
  tasksApi,
  tasksErrorMessage,
  tasksState,
} from './store.js';

const TAG_MAX_CHARS = 50;
const SUGGESTIONS_MAX = 8;
const COPY_FEEDBACK_MS = 1500;

// The open editor: a new object at every opening, so that a reply meant for
// an editor that was closed since changes nothing in the next one.
let openEditor = null;
let copyRestoreTimer = null;

const textOf = (value) => (typeof value === 'string' ? value : '');

export function taskStatusOptions() {
  return taskStatuses.map((status) => ({
    value: status,
    html: html`<span class="task-status-dot" style="background:${taskStatusColors[status]}"></span>${taskStatusLabels[status]}`,
  }));
}

export function assigneeEditorOptions() {
  return [{ value: '', html: html`<span class="task-muted">— Unassigned</span>` }, ...assigneeOptions()];
}

// Only the newest opening draws its editor: a task that answers after
// another card was pressed would replace that task's editor, and what was
// typed in it. A sign-out makes every opening stale too.
const openings = newestOnly();

export async function tasksOpenEditor(taskId) {
  const current = openings.take();
  const meta = ensureTasksMeta();
  let task = null;
  if (taskId) {
    try {
      const reply = await tasksApi('GET', `/app/tasks/${encodeURIComponent(taskId)}`);
      task = reply && typeof reply.task === 'object' ? reply.task : null;
    } catch (error) {
      if (current()) showTasksError(tasksErrorMessage(error));
      return;
    }
  }
  await meta;
  if (!current()) return;
  renderTaskEditor(task);
  if (task) loadTaskComments(String(task.id ?? taskId));
}

function tagFieldMarkup() {
  return html`<input id="tasks-edit-tags-input" class="task-chip-field" type="text" autocomplete="off" spellcheck="false"${
    tasksState.modalTags.length ? '' : html` placeholder="e.g. seo, urgent"`
  }>`;
}

export function renderTaskEditor(task) {
  const isNew = !task;
  const taskId = isNew ? '' : String(task.id ?? '');
  tasksState.modalTags = Array.isArray(task?.tags) ? task.tags.filter((t) => typeof t === 'string') : [];
  tasksState.modalStatus = task?.status || 'todo';
  tasksState.modalAssignee = assigneeOfTask(task);

  document.getElementById('tasks-modal-overlay')?.remove();
  const overlay = document.createElement('div');
  overlay.id = 'tasks-modal-overlay';
  overlay.className = 'task-modal-overlay';
  overlay.dataset.taskId = taskId;
  const saveLabel = isNew ? 'Create' : 'Save';
  setHtml(
    overlay,
    html`<div class="task-modal" role="dialog" aria-modal="true" aria-label="${isNew ? 'New Task' : 'Edit Task'}">
  <div class="task-modal-header">
    <div class="task-modal-header-left">
      <span class="task-modal-title">${isNew ? 'New Task' : 'Edit Task'}</span>
      ${
        isNew
          ? ''
          : html`<code class="task-modal-id" title="${`Click to copy: ${taskId}`}" data-task-action="copy-id">${taskId}</code>
      <button type="button" id="tasks-copy-id-btn" class="task-modal-iconbtn" title="Copy task ID" aria-label="Copy task ID" data-task-action="copy-id"><i class="bi bi-clipboard"></i></button>`
      }
    </div>
    <button type="button" class="task-modal-close" aria-label="Close" data-task-action="close">×</button>
  </div>
  <div class="task-modal-body">
    <div id="tasks-edit-error" class="task-error" role="alert" style="display:none"></div>
    <label class="task-label" for="tasks-edit-title">Title</label>
    <input id="tasks-edit-title" class="task-input" type="text" maxlength="1000" placeholder="What do you want to accomplish?">
    <label class="task-label" for="tasks-edit-desc">Description</label>
    <textarea id="tasks-edit-desc" class="task-textarea" rows="3" placeholder="Details, links, acceptance criteria…"></textarea>
    <div class="task-grid2">
      <div><label class="task-label">Status</label>${renderTaskPicker({
        id: 'tasks-edit-status',
        value: tasksState.modalStatus,
        options: taskStatusOptions(),
        ariaLabel: 'Status',
      })}</div>
      <div><label class="task-label">Assignee</label>${renderTaskPicker({
        id: 'tasks-edit-assignee',
        value: tasksState.modalAssignee,
        options: assigneeEditorOptions(),
        placeholder: '— Unassigned',
        ariaLabel: 'Assignee',
      })}</div>
    </div>
    <label class="task-label" for="tasks-edit-tags-input">Tags <span class="task-hint">(press comma or Enter to add a chip)</span></label>
    <div id="tasks-edit-tags-chips" class="task-chip-input">
      <div id="tasks-edit-tags-list" class="task-chip-list">${renderTagChips(tasksState.modalTags)}${tagFieldMarkup()}</div>
      <div id="tasks-edit-tags-suggestions" class="task-chip-suggestions" role="listbox"></div>
    </div>
    ${isNew ? '' : renderTaskCommentsBlock(taskId)}
  </div>
  <div class="task-modal-footer">
    ${isNew ? '' : html`<button type="button" class="task-btn task-btn-danger" data-task-action="delete">Delete</button>`}
    <div class="task-ghost-spacer"></div>
    <button type="button" class="task-btn" data-task-action="close">Cancel</button>
    <button type="button" id="tasks-save-btn" class="task-btn task-btn-primary" data-default-label="${saveLabel}" data-task-action="save">${saveLabel}</button>
  </div>
</div>`,
  );
  // Typed texts go in as values, never through markup.
  overlay.querySelector('#tasks-edit-title').value = textOf(task?.title);
  overlay.querySelector('#tasks-edit-desc').value = textOf(task?.description);
  openEditor = { taskId };
  document.body.appendChild(overlay);
  if (isNew) setTimeout(() => document.getElementById('tasks-edit-title')?.focus(), 50);
}

onTaskPickerChoice('tasks-edit-status', (value) => {
  tasksState.modalStatus = value;
  setTaskPickerValue('tasks-edit-status', value, taskStatusOptions());
});
onTaskPickerChoice('tasks-edit-assignee', (value) => {
  tasksState.modalAssignee = value;
  setTaskPickerValue('tasks-edit-assignee', value, assigneeEditorOptions());
});

function runEditorAction(control) {
  const taskId = document.getElementById('tasks-modal-overlay')?.dataset.taskId ?? '';
  const action = control.dataset.taskAction;
  if (action === 'close') tasksCloseEditor();
  else if (action === 'save') tasksSaveFromEditor(taskId || null);
  else if (action === 'delete') tasksDeleteFromEditor(taskId);
  else if (action === 'copy-id') tasksCopyTaskId(taskId);
  else if (action === 'add-comment') tasksAddCommentSubmit(taskId);
}

onSignOut(() => tasksCloseEditor());

export function tasksCloseEditor() {
  document.getElementById('tasks-modal-overlay')?.remove();
  openEditor = null;
  tasksState.modalTags = [];
  tasksState.modalStatus = 'todo';
  tasksState.modalAssignee = '';
}

export function renderTagChips(tags) {
  return html`${tags.map(
    (tag, i) =>
      html`<span class="task-chip" data-chip-idx="${String(i)}">${tag}<button type="button" class="task-chip-x" data-chip-idx="${String(i)}" aria-label="${`Remove tag ${tag}`}">×</button></span>`,
  )}`;
}

export function refreshTagChips() {
  const list = document.getElementById('tasks-edit-tags-list');
  if (!list) return;
  setHtml(list, html`${renderTagChips(tasksState.modalTags)}${tagFieldMarkup()}`);
  document.getElementById('tasks-edit-tags-input')?.focus();
}

export function addModalTag(text) {
  const tag = String(text ?? '').trim().toLowerCase();
  if (!tag || Array.from(tag).length > TAG_MAX_CHARS || tasksState.modalTags.includes(tag)) return false;
  tasksState.modalTags.push(tag);
  return true;
}

export function removeModalTag(index) {
  if (!Number.isInteger(index) || index < 0 || index >= tasksState.modalTags.length) return;
  tasksState.modalTags.splice(index, 1);
  refreshTagChips();
  showTagSuggestions('');
}

export function showTagSuggestions(text) {
  const box = document.getElementById('tasks-edit-tags-suggestions');
  if (!box) return;
  const query = String(text ?? '').trim().toLowerCase();
  const known = Array.isArray(tasksState.meta.tags) ? tasksState.meta.tags.filter((t) => typeof t === 'string') : [];
  const candidates = known
    .filter((tag) => !tasksState.modalTags.includes(tag) && (!query || tag.includes(query)))
    .slice(0, SUGGESTIONS_MAX);
  if (!candidates.length) {
    box.style.display = 'none';
    setHtml(box, html``);
    return;
  }
  setHtml(
    box,
    html`${candidates.map((tag) => {
      const label =
        query && tag.startsWith(query) ? html`<b>${tag.slice(0, query.length)}</b>${tag.slice(query.length)}` : html`${tag}`;
      return html`<div class="task-chip-suggestion" data-tag="${tag}" role="option">${label}</div>`;
    })}`,
  );
  box.style.display = 'block';
}

function onTagChipsClick(chips, event) {
  const remove = event.target.closest('.task-chip-x');
  if (remove && chips.contains(remove)) {
    removeModalTag(Number.parseInt(remove.dataset.chipIdx, 10));
    return;
  }
  const suggestion = event.target.closest('.task-chip-suggestion');
  if (suggestion && chips.contains(suggestion)) {
    if (addModalTag(suggestion.dataset.tag)) refreshTagChips();
    showTagSuggestions('');
  }
}

function onTagFieldKey(field, event) {
  const key = event.key;
  const blank = field.value.trim() === '';
  if ((key === ',' || key === 'Enter' || key === 'Tab') && !blank) {
    event.preventDefault();
    if (addModalTag(field.value)) {
      refreshTagChips();
      showTagSuggestions('');
    } else {
      field.value = '';
    }
  } else if (key === 'Enter' && blank) {
    event.preventDefault();
  } else if (key === 'Backspace' && field.value === '' && tasksState.modalTags.length) {
    event.preventDefault();
    removeModalTag(tasksState.modalTags.length - 1);
  }
}

function hideTagSuggestionsSoon() {
  setTimeout(() => {
    const box = document.getElementById('tasks-edit-tags-suggestions');
    if (box) box.style.display = 'none';
  }, 150);
}

// The editor is built anew at every opening; its controls, "New Task" and
// the cards of the board reach it through these listeners, installed once.
export function installTaskEditorListeners(main) {
  delegate(main, 'click', '.task-root [data-task-action="new"]', () => tasksOpenEditor(null));
  delegate(main, 'click', '#tasks-board .task-card', (card, event) => {
    // The click that ends a drop is not a press on the card.
    if (Date.now() - tasksState.droppedAt < dropClickGuardMs) {
      event.preventDefault();
      event.stopPropagation();
      return;
    }
    if (card.dataset.taskId) tasksOpenEditor(card.dataset.taskId);
  });
  const body = document.body;
  // A click on the backdrop closes the editor; a press that began inside
  // the box (selecting text, say) and ended outside it does not.
  let pressedOnBackdrop = false;
  body.addEventListener('mousedown', (event) => {
    pressedOnBackdrop = event.target instanceof Element && event.target.id === 'tasks-modal-overlay';
  });
  body.addEventListener('click', (event) => {
    if (event.target instanceof Element && event.target.id === 'tasks-modal-overlay') {
      if (pressedOnBackdrop) tasksCloseEditor();
    }
  });
  delegate(body, 'click', '#tasks-modal-overlay [data-task-action]', runEditorAction);
  delegate(body, 'click', '#tasks-edit-tags-chips', onTagChipsClick);
  const field = '#tasks-edit-tags-input';
  delegate(body, 'input', field, (input) => showTagSuggestions(input.value));
  delegate(body, 'focusin', field, (input) => showTagSuggestions(input.value));
  delegate(body, 'focusout', field, hideTagSuggestionsSoon);
  delegate(body, 'keydown', field, onTagFieldKey);
}

function editorBody() {
  const tagField = document.getElementById('tasks-edit-tags-input');
  if (tagField && tagField.value.trim()) {
    addModalTag(tagField.value);
    tagField.value = '';
  }
  const body = {
    title: document.getElementById('tasks-edit-title').value.trim(),
    description: document.getElementById('tasks-edit-desc').value,
    status: tasksState.modalStatus || 'todo',
    tags: [...tasksState.modalTags],
    assigneeAgentId: null,
    assigneeUserId: null,
  };
  const assignee = parseAssignee(tasksState.modalAssignee);
  if (assignee?.kind === 'agent') body.assigneeAgentId = assignee.id;
  else if (assignee?.kind === 'user') body.assigneeUserId = assignee.id;
  return body;
}

function setSaving(button, saving) {
  if (!button) return;
  button.disabled = saving;
  if (saving) {
    setHtml(button, html`<span class="task-spinner" aria-hidden="true"></span><span class="task-sr-only">Saving…</span>`);
  } else {
    button.textContent = button.dataset.defaultLabel || 'Save';
  }
}

export async function tasksSaveFromEditor(taskId) {
  const errorLine = document.getElementById('tasks-edit-error');
  if (errorLine) {
    errorLine.textContent = '';
    errorLine.style.display = 'none';
  }
  const title = document.getElementById('tasks-edit-title');
  if (!title) return;
  if (!title.value.trim()) {
    showTasksError('Title is required.');
    return;
  }
  const body = editorBody();
  const button = document.getElementById('tasks-save-btn');
  if (button && !button.dataset.defaultLabel) button.dataset.defaultLabel = button.textContent;
  setSaving(button, true);
  const editor = openEditor;
  // A reply after a sign-out is the leaving account's: it shows nothing and
  // reloads no board.
  const account = sameAccount();
  try {
    if (taskId) await tasksApi('PUT', `/app/tasks/${encodeURIComponent(taskId)}`, body);
    else await tasksApi('POST', '/app/tasks', body);
  } catch (error) {
    if (!account()) return;
    // Said in its own editor, with what was typed kept for another try; on
    // the board once that editor is gone, never in another one.
    if (editor === openEditor) {
      showTasksError(tasksErrorMessage(error));
      setSaving(button, false);
    } else {
      showBoardError(tasksErrorMessage(error));
    }
    return;
  }
  if (!account()) return;
  if (editor === openEditor) tasksCloseEditor();
  await tasksBoot();
}

export function tasksDeleteFromEditor(taskId) {
  if (!taskId) return;
  const editor = openEditor;
  openGenericConfirm(
    'Delete this task?',
    'This cannot be undone. The task and all of its comments will be permanently removed.',
    async () => {
      const account = sameAccount();
      try {
        await tasksApi('DELETE', `/app/tasks/${encodeURIComponent(taskId)}`);
      } catch (error) {
        if (!account()) return;
        if (editor === openEditor) showTasksError(tasksErrorMessage(error));
        else showBoardError(tasksErrorMessage(error));
        return;
      }
      if (!account()) return;
      if (editor === openEditor) tasksCloseEditor();
      await reloadTasks();
    },
  );
}

function copyWithCommand(text) {
  const area = document.createElement('textarea');
  area.value = text;
  area.readOnly = true;
  area.style.cssText = 'position:fixed;top:-1000px;left:0;opacity:0;';
  document.body.appendChild(area);
  area.select();
  let copied = false;
  try {
    copied = document.execCommand('copy');
  } catch {
    copied = false;
  }
  area.remove();
  return copied;
}

export async function tasksCopyTaskId(taskId) {
  if (!taskId) return;
  let copied = false;
  if (navigator.clipboard && window.isSecureContext) {
    try {
      await navigator.clipboard.writeText(taskId);
      copied = true;
    } catch {
      copied = false;
    }
  }
  if (!copied) copied = copyWithCommand(taskId);

  const button = document.getElementById('tasks-copy-id-btn');
  if (!button) return;
  const icon = button.querySelector('i');
  const tooltip = button.dataset.restoreTitle ?? button.getAttribute('title') ?? 'Copy task ID';
  button.dataset.restoreTitle = tooltip;
  if (icon) {
    icon.className = copied ? 'bi bi-clipboard-check' : 'bi bi-clipboard-x';
    icon.style.color = copied ? '#80d090' : '#e08a8a';
  }
  button.title = copied ? shownText(`Copied: ${taskId}`) : 'Could not copy';
  clearTimeout(copyRestoreTimer);
  copyRestoreTimer = setTimeout(() => {
    if (icon) {
      icon.className = 'bi bi-clipboard';
      icon.style.color = '#a0a0a0';
    }
    button.title = tooltip || 'Copy task ID';
    delete button.dataset.restoreTitle;
  }, COPY_FEEDBACK_MS);
}
