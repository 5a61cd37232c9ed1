// The inbox items as the page knows them: loading them, and the unread badge
// in step with the native count.
import { invokeCommand } from '../core/bridge.js';
import { newestOnly } from '../core/late-replies.js';
import { onSignOut } from '../core/lifecycle.js';
import { failureText } from '../core/markup.js';
import { withSessionRenewal } from '../core/session-renewal.js';
import { uiState } from '../core/state.js';

export function countPending(items) {
  let n = 0;
  for (const item of items) if (item?.status === 'pending') n += 1;
  return n;
}

export function badgeText(count) {
  return count > 99 ? '99+' : String(count);
}

export function setInboxBadge(count) {
  const badge = document.getElementById('inbox-badge');
  if (!badge) return;
  if (count > 0) {
    badge.textContent = badgeText(count);
    badge.style.display = 'inline-block';
  } else {
    badge.textContent = '';
    badge.style.display = 'none';
  }
}

// Only the newest listing is kept; one asked for before a sign-out answers
// into nothing.
const inboxReplies = newestOnly();

// Why the last load failed, or null after a good one: the panel shows the
// failure, never "Inbox is clear".
let failure = null;

export function inboxLoadFailure() {
  return failure;
}

onSignOut(() => {
  failure = null;
  setInboxBadge(0);
});

// Reloads the items and the unread count. Resolves true or false (false also
// for a reply that was dropped), or rejects with the command's error when
// `throwOnError` is set. After a failure the items are none and the badge is
// hidden (no count is known), and the panel says why.
export async function loadInboxItems({ throwOnError = false } = {}) {
  const current = inboxReplies.take();
  let items;
  try {
    items = await withSessionRenewal(() => invokeCommand('list_inbox_items', {}));
    if (!Array.isArray(items)) throw new Error("The service's reply is not a list of inbox items.");
  } catch (error) {
    if (!current()) return false;
    console.warn('[QV] Inbox load failed:', error);
    uiState.inboxItems = [];
    failure = failureText(error);
    setInboxBadge(0);
    if (throwOnError) throw error;
    return false;
  }
  if (!current()) return false;
  performance.mark('qv:inbox:reply');
  uiState.inboxItems = items;
  failure = null;
  const pending = countPending(items);
  // Not waited for: the native side counted them itself already.
  invokeCommand('set_agent_unread', { count: pending }).catch(() => undefined);
  setInboxBadge(pending);
  return true;
}
