// The inbox items as the page knows them: loading them, and the unread badge
// in step with the native count.
import { invokeCommand } from '../core/bridge.js';
import { newestOnly } from '../core/late-replies.js';
import { onSignOut } from '../core/lifecycle.js';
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
onSignOut(() => setInboxBadge(0));

// Reloads the items and the unread count. Resolves true or false (false also
// for a reply that was dropped), or rejects with the command's error when
// `throwOnError` is set.
export async function loadInboxItems({ throwOnError = false } = {}) {
  const current = inboxReplies.take();
  let items;
  try {
    items = await invokeCommand('list_inbox_items', {});
    if (!Array.isArray(items)) throw new Error('the inbox listing is not a list');
  } catch (error) {
    if (!current()) return false;
    console.warn('[QV] Inbox load failed:', error);
    uiState.inboxItems = [];
    setInboxBadge(0);
    if (throwOnError) throw error;
    return false;
  }
  if (!current()) return false;
  performance.mark('qv:inbox:reply');
  uiState.inboxItems = items;
  const pending = countPending(items);
  // Not waited for: the native side counted them itself already.
  invokeCommand('set_agent_unread', { count: pending }).catch(() => undefined);
  setInboxBadge(pending);
  return true;
}
