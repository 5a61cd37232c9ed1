// The notes modal of one agent: list, add, delete. Only the newest list
// request is drawn, and only while the modal still shows the agent it was
// asked for.
import '../styles/agent-forms.css';

import { invokeCommand } from '../core/bridge.js';
import { whileBusy } from '../core/busy.js';
import { closeModal, emptyFields, openModal } from '../core/confirm.js';
import { delegate } from '../core/delegate.js';
import { newestOnly, sameAccount } from '../core/late-replies.js';
import { onSignOut } from '../core/lifecycle.js';
import { bodyText, html, relativeTime, setHtml, setText } from '../core/markup.js';
import { showToast } from '../core/toast.js';
import { closeAllAgentMenus } from './agent-menu.js';

const byId = (id) => document.getElementById(id);

const noteReplies = newestOnly();

// A note may be deleted unless the service says exactly false.
export const noteDeletable = (note) => note?.can_delete !== false;

export function renderNote(agentId, note) {
  const when = relativeTime(note.created_at);
  const by = note.created_by_email ? ` · ${note.created_by_email}` : '';
  return html`<div class="note-item" id="note-${note.id}">
    <div class="note-content">${bodyText(note.content)}</div>
    <div class="note-meta"><span>${when}${by}</span>${noteDeletable(note)
      ? html`<button type="button" class="note-delete-btn" title="Delete note" data-note-id="${note.id}" data-agent-id="${agentId}"><i class="bi bi-trash3"></i></button>`
      : ''}</div>
  </div>`;
}

function shownAgent() {
  return byId('notes-agent-id')?.value ?? null;
}

export async function loadAgentNotes(agentId) {
  const list = byId('notes-list');
  if (!list) return;
  const ticket = noteReplies.take();
  const current = () => ticket() && shownAgent() === agentId;
  setHtml(list, html`<div class="notes-line">Loading…</div>`);
  try {
    const notes = await invokeCommand('list_agent_notes', { agentId });
    if (!current()) return;
    setHtml(
      list,
      Array.isArray(notes) && notes.length
        ? html`${notes.map((note) => renderNote(agentId, note))}`
        : html`<div class="notes-line">No notes yet.</div>`,
    );
  } catch (error) {
    if (!current()) return;
    setHtml(list, html`<div class="notes-line notes-failed">${String(error)}</div>`);
  }
}

export async function openNotesModal(agentId) {
  closeAllAgentMenus();
  if (!byId('modal-agent-notes')) return;
  byId('notes-agent-id').value = agentId;
  byId('notes-new-input').value = '';
  byId('notes-error').textContent = '';
  openModal('modal-agent-notes');
  await loadAgentNotes(agentId);
}

export async function addNoteSubmit() {
  const agentId = shownAgent() ?? '';
  const input = byId('notes-new-input');
  const errorLine = byId('notes-error');
  const text = (input?.value ?? '').trim();
  if (!text) {
    if (errorLine) errorLine.textContent = 'Note text is required.';
    return;
  }
  // A reply after a sign-out changes nothing and asks nothing more: the
  // note and the list belong to the account that saved it.
  const current = sameAccount();
  await whileBusy('notes-add-btn', 'Saving…', 'Add Note', async () => {
    try {
      await invokeCommand('create_agent_note', { agentId, text });
    } catch (error) {
      if (current() && errorLine && shownAgent() === agentId) setText(errorLine, String(error));
      return;
    }
    if (!current()) return;
    if (shownAgent() === agentId) {
      if (input) input.value = '';
      if (errorLine) errorLine.textContent = '';
    }
    await loadAgentNotes(agentId);
  });
}

export async function deleteNote(agentId, noteId) {
  const current = sameAccount();
  try {
    await invokeCommand('delete_agent_note', { agentId, noteId });
  } catch (error) {
    if (current()) showToast(`Failed to delete note: ${error}`, 'error');
    return;
  }
  if (current()) await loadAgentNotes(agentId);
}

// The notes shown are the account's: a sign-out closes the modal and empties
// it, the note being typed included.
onSignOut(() => {
  closeModal('modal-agent-notes');
  emptyFields(['notes-agent-id', 'notes-new-input', 'notes-error', 'notes-list']);
});

// One click listener on the list serves the delete buttons of every drawing.
export function installNotesListeners(list) {
  delegate(list, 'click', '.note-delete-btn', (button) => deleteNote(button.dataset.agentId, button.dataset.noteId));
}
