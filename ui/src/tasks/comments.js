// The comments of a task, inside its editor: listed from each reply (nothing
// is kept), and added one at a time. Bodies are plain text: Markdown shows as
// typed.
import { newestOnly, sameAccount } from '../core/late-replies.js';
import { bodyText, html, setHtml } from '../core/markup.js';
import { agentsOfMeta, membersOfMeta, memberDisplayName, showTaskEditorError, tasksApi, tasksErrorMessage } from './store.js';

// Only the newest load's reply is drawn, and only into the editor of the task
// it was asked for.
const commentReplies = newestOnly();

export function renderTaskCommentsBlock(taskId) {
  return html`<div class="task-divider"></div>
<div class="task-comments-header"><span class="task-comments-heading">Comments</span><span class="task-hint">Markdown stored as plain text.</span></div>
<div id="tasks-comments-list" class="task-comments-list" data-task-id="${taskId}"><div class="task-comments-note">Loading…</div></div>
<textarea id="tasks-comment-input" class="task-textarea" rows="2" placeholder="Add a comment…"></textarea>
<div class="task-comment-actions"><button type="button" class="task-btn" data-task-action="add-comment">Add Comment</button></div>`;
}

export function commentAuthor(comment) {
  if (comment.author_agent_id) {
    const agent = agentsOfMeta().find((a) => a.id === comment.author_agent_id);
    return `🤖 ${agent ? agent.display_name : 'Agent'}`;
  }
  if (comment.author_user_id) {
    const member = membersOfMeta().find((m) => m.id === comment.author_user_id);
    return member ? `👤 ${memberDisplayName(member)}` : '👤 Member';
  }
  return '—';
}

function localTime(text) {
  if (!text) return '';
  return new Date(text).toLocaleString();
}

function renderComment(comment) {
  return html`<div class="task-comment"><div class="task-comment-meta"><span class="task-comment-author">${commentAuthor(comment)}</span><span>${localTime(comment.created_at)}</span></div><div class="task-comment-body">${bodyText(typeof comment.body === 'string' ? comment.body : '')}</div></div>`;
}

// The comments list of the editor of `taskId`, when that editor is open.
function listFor(taskId) {
  const list = document.getElementById('tasks-comments-list');
  return list && list.dataset.taskId === taskId ? list : null;
}

export async function loadTaskComments(taskId) {
  const current = commentReplies.take();
  let markup;
  try {
    const reply = await tasksApi('GET', `/app/tasks/${encodeURIComponent(taskId)}/comments`);
    const comments = Array.isArray(reply?.comments) ? reply.comments.filter((c) => c && typeof c === 'object') : [];
    markup = comments.length
      ? html`${comments.map(renderComment)}`
      : html`<div class="task-comments-note">No comments yet.</div>`;
  } catch (error) {
    markup = html`<div class="task-comments-failed">${tasksErrorMessage(error)}</div>`;
  }
  const list = listFor(taskId);
  if (!current() || !list) return;
  setHtml(list, markup);
}

// The comment fields whose text is on its way: a second press (a double
// click) posts nothing more, and the field takes no typing until the reply,
// so what is cleared is exactly what was sent.
const sending = new WeakSet();

function holdCommentField(input, held) {
  input.readOnly = held;
  const button = input.parentElement?.querySelector('[data-task-action="add-comment"]');
  if (button) button.disabled = held;
}

export async function tasksAddCommentSubmit(taskId) {
  const input = document.getElementById('tasks-comment-input');
  if (!input || sending.has(input)) return;
  const text = input.value.trim();
  if (!text) return;
  sending.add(input);
  holdCommentField(input, true);
  // A reply after a sign-out is the leaving account's: it shows nothing.
  const account = sameAccount();
  try {
    await tasksApi('POST', `/app/tasks/${encodeURIComponent(taskId)}/comments`, { body: text });
  } catch (error) {
    if (account()) showTaskEditorError(taskId, tasksErrorMessage(error));
    return;
  } finally {
    sending.delete(input);
    holdCommentField(input, false);
  }
  if (!account()) return;
  // The editor may have been closed, or opened on another task, meanwhile.
  if (document.getElementById('tasks-comment-input') === input) input.value = '';
  if (listFor(taskId)) await loadTaskComments(taskId);
}
