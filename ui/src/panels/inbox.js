// The Agent Inbox panel: the items the agents pick their tasks from (loaded,
// with the unread badge, by inbox-items.js) and marking an item done.
import '../styles/panel-head.css';
import '../styles/inbox.css';

import { invokeCommand } from '../core/bridge.js';
import { delegate } from '../core/delegate.js';
import { sameAccount } from '../core/late-replies.js';
import { html, relativeTime } from '../core/markup.js';
import { registerPanel, renderPanel, setRefreshSpinning } from '../core/panels.js';
import { uiState } from '../core/state.js';
import { showToast } from '../core/toast.js';
import { inboxLoadFailure, loadInboxItems } from './inbox-items.js';
import { loadFailedState, onTryAgain } from './load-failed.js';
import { keepQuickTaskField, quickTaskRow, restoreQuickTaskField } from './quick-task.js';
import { appendRowsLater, rowsFirst } from './row-chunks.js';

export { badgeText, countPending, loadInboxItems, setInboxBadge } from './inbox-items.js';
export { hideQuickInvoke, sendQuickTask, showQuickInvoke, submitQuickInvoke, submitQuickTaskFromInput } from './quick-task.js';

// Tag text and icon of the known intents, compared exactly.
const INTENTS = new Map([
  ['desktop-quick-task', ['quick', '💬']],
  ['stowbay-upload', ['upload', '📁']],
  ['page-save', ['save', '🔖']],
  ['screenshot', ['screenshot', '📸']],
]);

export function inboxIntentLabel(intent) {
  if (!intent) return '';
  return INTENTS.get(intent)?.[0] ?? String(intent).replaceAll('_', ' ');
}

export function inboxIntentIcon(intent) {
  return INTENTS.get(intent)?.[1] ?? '📬';
}

export async function refreshInbox() {
  const current = sameAccount();
  setRefreshSpinning('inbox-refresh-icon', true);
  try {
    await loadInboxItems();
    if (current() && uiState.panel === 'inbox') renderPanel('inbox');
  } finally {
    setRefreshSpinning('inbox-refresh-icon', false);
  }
}

function itemText(item) {
  return item.selected_text || item.page_title || item.source_url || 'Untitled';
}

// One row; built without white space between its elements, which a list of
// a thousand rows would otherwise carry as ten thousand text nodes.
export function renderInboxItem(item, done) {
  const tag = inboxIntentLabel(item.intent);
  return html`<div class="inbox-item${done ? ' done' : ''}">${[
    html`<div class="inbox-item-icon">${inboxIntentIcon(item.intent)}</div>`,
    html`<div class="inbox-item-body"><div class="inbox-item-text">${itemText(item)}</div><div class="inbox-item-meta">${[
      tag ? html`<span class="inbox-tag${done ? ' done-tag' : ''}">${tag}</span>` : '',
      html`<span class="inbox-item-time">${relativeTime(item.created_at)}</span>`,
      item.source_url ? html`<span class="inbox-source-url">${item.source_url}</span>` : '',
    ]}</div></div>`,
    done ? '' : html`<div class="inbox-item-action"><button class="btn-done" type="button" data-inbox-ack="${item.id}">✓ Done</button></div>`,
  ]}</div>`;
}

// Rows beyond the first ones, appended after the panel is drawn.
let laterRows = [];

function section(label, items, done, id, shown) {
  const first = items.slice(0, shown);
  laterRows.push({ id, items: items.slice(shown), render: (item) => renderInboxItem(item, done) });
  return html`<div class="inbox-section"><div class="inbox-section-label">${label} · ${items.length}</div><div id="${id}">${first.map((item) => renderInboxItem(item, done))}</div></div>`;
}

// The pending rows, the state of a list that could not be loaded, or the
// clear inbox.
function pendingPart(pending) {
  const failure = inboxLoadFailure();
  if (failure !== null) return loadFailedState({ what: 'Could not load the inbox', reason: failure, list: 'inbox' });
  if (pending.length) return section('Pending', pending, false, 'inbox-pending-rows', rowsFirst);
  return html`<div class="empty-state"><div class="empty-state-icon"><i class="bi bi-inbox"></i></div><div class="empty-state-text">Inbox is clear</div></div>`;
}

export function renderInboxPanel() {
  keepQuickTaskField();
  laterRows = [];
  const pending = uiState.inboxItems.filter((item) => item?.status === 'pending');
  const done = uiState.inboxItems.filter((item) => item?.status === 'done');
  const donesShown = Math.max(0, rowsFirst - pending.length);
  return html`<div class="panel-head">
      <h2 class="panel-title">Agent Inbox</h2>
      <button class="panel-refresh" type="button" title="Refresh" onclick="refreshInbox()"><i id="inbox-refresh-icon" class="bi bi-arrow-clockwise"></i></button>
    </div>
    <p class="panel-subtitle">Same inbox as your browser extension — tasks go to your Quorvane agent.</p>
    ${quickTaskRow()}
    ${pendingPart(pending)}
    ${done.length ? section('Done', done, true, 'inbox-done-rows', donesShown) : ''}`;
}

function afterInboxDrawn() {
  restoreQuickTaskField();
  const jobs = laterRows.map(({ id, items, render }) => ({ container: document.getElementById(id), items, render }));
  laterRows = [];
  appendRowsLater('inbox', jobs);
}

export async function ackItem(itemId) {
  const current = sameAccount();
  try {
    await invokeCommand('ack_inbox_item', { itemId: String(itemId) });
  } catch (error) {
    if (current()) showToast(`Failed: ${error}`, 'error');
    return;
  }
  if (!current()) return;
  showToast('Marked as done', 'success');
  await loadInboxItems();
  if (current()) renderPanel('inbox');
}

registerPanel('inbox', { render: renderInboxPanel, after: afterInboxDrawn });

export function installInboxListeners(main) {
  delegate(main, 'click', '[data-inbox-ack]', (button) => ackItem(button.dataset.inboxAck));
  onTryAgain(main, 'inbox', refreshInbox);
}
