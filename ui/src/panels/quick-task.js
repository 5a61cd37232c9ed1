// Quick tasks: a short text sent to the agents' inbox, from the inbox
// panel's field and from the Quick Task overlay of the global shortcut.
import { invokeCommand } from '../core/bridge.js';
import { emptyFields } from '../core/confirm.js';
import { delegate } from '../core/delegate.js';
import { sameAccount } from '../core/late-replies.js';
import { onSignOut } from '../core/lifecycle.js';
import { html } from '../core/markup.js';
import { renderPanel } from '../core/panels.js';
import { uiState } from '../core/state.js';
import { showToast } from '../core/toast.js';
import { trackEvent } from '../core/usage.js';
import { loadInboxItems } from './inbox-items.js';

export const quickInvokeFocusDelayMs = 60;

export function quickTaskPayload(text) {
  return {
    source_url: null,
    page_title: null,
    selected_text: text,
    intent: 'desktop-quick-task',
    payload: { text, source: 'desktop-app' },
    tags: ['desktop', 'quick-task'],
    notes: null,
  };
}

// Sends one quick task; rejects with the command's error. A reply that
// comes after a sign-out says nothing and reloads nothing: the inbox it
// would reload is no longer the user's.
export async function sendQuickTask(text) {
  const current = sameAccount();
  const reply = await invokeCommand('submit_to_inbox', { payload: quickTaskPayload(text) });
  if (!current()) return reply;
  trackEvent('desktop_quick_task_sent', { has_source_url: false });
  showToast('Task sent to agent', 'success');
  await loadInboxItems();
  if (uiState.panel === 'inbox') renderPanel('inbox');
  return reply;
}

// The inbox panel's field. Emptied before the request, so a second Enter
// while it runs sends nothing.
export async function submitQuickTaskFromInput() {
  const input = document.getElementById('quick-task-input');
  if (!input) return;
  const text = input.value.trim();
  if (!text) return;
  input.value = '';
  const current = sameAccount();
  try {
    await sendQuickTask(text);
  } catch (error) {
    if (current()) showToast(`Failed to send: ${error}`, 'error');
  }
}

export function quickTaskRow() {
  return html`<div class="quick-task-row">
    <input id="quick-task-input" class="quick-task-input" type="text" placeholder="Send a quick task to your agent…" autocomplete="off" />
    <button class="btn-primary quick-task-send" type="button" onclick="submitQuickTaskFromInput()">Send</button>
  </div>`;
}

// Redrawing the inbox (a poll, a Done elsewhere) keeps what is being typed
// into the field, and its focus.
let keptField = null;

export function keepQuickTaskField() {
  const input = document.getElementById('quick-task-input');
  keptField = input
    ? { value: input.value, focused: document.activeElement === input, start: input.selectionStart, end: input.selectionEnd }
    : null;
}

export function restoreQuickTaskField() {
  const input = document.getElementById('quick-task-input');
  const kept = keptField;
  keptField = null;
  if (!input || !kept) return;
  input.value = kept.value;
  if (kept.focused) {
    input.focus();
    input.setSelectionRange(kept.start ?? kept.value.length, kept.end ?? kept.value.length);
  }
}

// The Quick Task overlay. A text put back after a failed send survives the
// next opening, but not a sign-out; otherwise each opening starts empty. A
// sign-out also closes the overlay and forgets what was typed in it.
let restoredText = null;
onSignOut(() => {
  restoredText = null;
  hideQuickInvoke();
  emptyFields(['quick-invoke-input']);
});

function overlay() {
  return document.getElementById('quick-invoke-overlay');
}

export function showQuickInvoke() {
  const el = overlay();
  if (!el) return;
  el.style.display = 'flex';
  setTimeout(() => {
    const input = document.getElementById('quick-invoke-input');
    if (!input) return;
    input.focus();
    input.value = restoredText ?? '';
    restoredText = null;
  }, quickInvokeFocusDelayMs);
}

export function hideQuickInvoke() {
  const el = overlay();
  if (el) el.style.display = 'none';
}

export async function submitQuickInvoke() {
  const input = document.getElementById('quick-invoke-input');
  if (!input) return;
  const text = input.value.trim();
  if (!text) return;
  hideQuickInvoke();
  input.value = '';
  const current = sameAccount();
  try {
    await sendQuickTask(text);
  } catch (error) {
    // The text of an account signed out since is not handed to the next one.
    if (!current()) return;
    showToast(`Failed to send: ${error}`, 'error');
    // Back into the field, unless something new was typed there meanwhile;
    // a hidden overlay shows it at its next opening.
    if (input.value) return;
    input.value = text;
    if (overlay()?.style.display === 'none') restoredText = text;
  }
}

export function installQuickTaskListeners(main) {
  delegate(main, 'keydown', '#quick-task-input', (_input, event) => {
    if (event.key !== 'Enter' || event.isComposing) return;
    event.preventDefault();
    submitQuickTaskFromInput();
  });
}
