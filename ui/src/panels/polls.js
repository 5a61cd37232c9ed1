// The two poll loops of a signed-in page (inbox events, desktop
// notifications) and the page's one road to a native notification.
//
// Each loop runs on its own timer, never overlaps itself and backs off after
// failures. Every start or stop begins a new generation (a ticket of the
// loop's late-reply guard): a reply that comes back to an older generation,
// or after a sign-out, changes nothing and shows nothing.
import { invokeCommand, sendDesktopNotification } from '../core/bridge.js';
import { newestOnly } from '../core/late-replies.js';
import { isSignedIn } from '../core/lifecycle.js';
import { renderPanel } from '../core/panels.js';
import { uiState } from '../core/state.js';
import { showToast } from '../core/toast.js';
import { loadInboxItems } from './inbox-items.js';
import { loadNotificationPrefs, refreshNotificationPermission } from './notify-prefs.js';

export const inboxPollIntervalMs = 30_000;
export const inboxPollMaxBackoffMs = 180_000;
export const desktopNotifPollIntervalMs = 30_000;
export const desktopNotifPollMaxBackoffMs = 180_000;
export const seenPushEventTtlMs = 600_000;
export const firstPollDelayMs = 5_000;
export const firstBackoffMs = 15_000;

// The delay after one more failure: 15 s, then doubling up to the maximum.
export function nextBackoffMs(current, max) {
  return current > 0 ? Math.min(current * 2, max) : firstBackoffMs;
}

// Ids already handled, shared by both loops, each kept 10 minutes from the
// time it was first seen.
export function pruneSeenPushEvents(now = Date.now()) {
  const oldest = now - seenPushEventTtlMs;
  for (const [id, seenAt] of uiState.seenPushEvents) {
    if (seenAt < oldest) uiState.seenPushEvents.delete(id);
  }
}

export function hasSeenPushEvent(id) {
  if (!id) return false;
  pruneSeenPushEvents();
  return uiState.seenPushEvents.has(String(id));
}

export function markPushEventSeen(id) {
  if (!id) return;
  pruneSeenPushEvents();
  if (!uiState.seenPushEvents.has(String(id))) uiState.seenPushEvents.set(String(id), Date.now());
}

// An inbox event's identity: its event_id, else type, item and time.
export function inboxEventId(event) {
  if (event?.event_id) return String(event.event_id);
  return `${event?.type || 'unknown'}:${event?.item_id || 'none'}:${event?.occurred_at ?? ''}`;
}

// Shows a native notification when the preferences and the permission allow.
// Never rejects.
export async function notifyDesktop(title, body) {
  try {
    if (!loadNotificationPrefs().desktopEnabled) return;
    if ((await refreshNotificationPermission()) !== 'granted') return;
    await sendDesktopNotification({ title: String(title ?? ''), body: String(body ?? '') });
  } catch (error) {
    console.warn('[QV] Desktop notification failed:', error);
  }
}

async function handleInboxEvents(result, prefs, current) {
  const events = Array.isArray(result?.events) ? result.events : [];
  let changed = false;
  for (const event of events) {
    if (!event || typeof event !== 'object') continue;
    const id = inboxEventId(event);
    if (hasSeenPushEvent(id)) continue;
    markPushEventSeen(id);
    const message = event.message ? String(event.message) : 'Inbox item';
    if (event.type === 'inbox_new') {
      changed = true;
      if (prefs.inboxNew && prefs.inAppToasts) showToast(`New inbox item: ${message}`, 'info');
    } else if (event.type === 'inbox_completed') {
      changed = true;
      if (prefs.inboxCompleted && prefs.inAppToasts) showToast(`Completed: ${message}`, 'success');
    }
  }
  if (!changed) return;
  await loadInboxItems();
  if (current() && uiState.panel === 'inbox') renderPanel('inbox');
}

async function handleNotifications(result, prefs, current) {
  const notifications = Array.isArray(result?.notifications) ? result.notifications : [];
  const ids = [];
  for (const notification of notifications) {
    if (!notification || typeof notification !== 'object') continue;
    const id = notification.id ? String(notification.id) : '';
    if (hasSeenPushEvent(id)) continue;
    markPushEventSeen(id);
    if (id) ids.push(id);
    const message = notification.message ? String(notification.message) : '';
    await notifyDesktop(notification.title || 'Quorvane', message);
    if (!current()) return;
    if (prefs.inAppToasts && message) showToast(message, 'info');
  }
  if (ids.length) {
    invokeCommand('ack_desktop_notifications', { ids }).catch((error) =>
      console.warn('[QV] Desktop notif ack failed:', error),
    );
  }
}

function makeLoop(fields, intervalMs, maxBackoffMs, failureText, poll, handle) {
  const generations = newestOnly();
  return { ...fields, intervalMs, maxBackoffMs, failureText, poll, handle, generations, current: generations.take() };
}

const inboxLoop = makeLoop(
  { cursor: 'inboxEventsCursor', timer: 'inboxPollTimer', inFlight: 'inboxPollInFlight', backoff: 'inboxPollBackoffMs' },
  inboxPollIntervalMs,
  inboxPollMaxBackoffMs,
  '[QV] Inbox event poll failed:',
  (cursor) => invokeCommand('poll_inbox_events', { cursor, limit: 100 }),
  handleInboxEvents,
);

const notifLoop = makeLoop(
  {
    cursor: 'desktopNotifCursor',
    timer: 'desktopNotifPollTimer',
    inFlight: 'desktopNotifPollInFlight',
    backoff: 'desktopNotifPollBackoffMs',
  },
  desktopNotifPollIntervalMs,
  desktopNotifPollMaxBackoffMs,
  '[QV] Desktop notification poll failed:',
  (cursor) => invokeCommand('poll_desktop_notifications', { cursor }),
  handleNotifications,
);

function schedule(loop, delayMs = loop.intervalMs) {
  if (!isSignedIn()) return;
  if (uiState[loop.timer] !== null) clearTimeout(uiState[loop.timer]);
  const { current } = loop;
  uiState[loop.timer] = setTimeout(() => {
    uiState[loop.timer] = null;
    step(loop, current);
  }, delayMs);
}

async function step(loop, current) {
  if (!current()) return;
  if (!isSignedIn() || uiState[loop.inFlight]) {
    schedule(loop);
    return;
  }
  uiState[loop.inFlight] = true;
  let delay;
  try {
    const result = await loop.poll(uiState[loop.cursor]);
    if (!current()) return;
    if (result?.next_cursor) uiState[loop.cursor] = String(result.next_cursor);
    await loop.handle(result, loadNotificationPrefs(), current);
    if (!current()) return;
    uiState[loop.backoff] = 0;
    delay = loop.intervalMs;
  } catch (error) {
    if (!current()) return;
    console.warn(loop.failureText, error);
    uiState[loop.backoff] = nextBackoffMs(uiState[loop.backoff], loop.maxBackoffMs);
    delay = uiState[loop.backoff];
  } finally {
    if (current()) uiState[loop.inFlight] = false;
  }
  schedule(loop, delay);
}

function stop(loop) {
  loop.current = loop.generations.take();
  if (uiState[loop.timer] !== null) clearTimeout(uiState[loop.timer]);
  uiState[loop.timer] = null;
  uiState[loop.inFlight] = false;
  uiState[loop.backoff] = 0;
}

// The first poll asks for what happened after the loop started.
function start(loop) {
  if (!isSignedIn()) return;
  stop(loop);
  uiState[loop.cursor] = new Date().toISOString();
  schedule(loop, firstPollDelayMs);
}

export const startInboxPolling = () => start(inboxLoop);
export const stopInboxPolling = () => stop(inboxLoop);
export const scheduleInboxPoll = (delayMs) => schedule(inboxLoop, delayMs);
export const startDesktopNotifPolling = () => start(notifLoop);
export const stopDesktopNotifPolling = () => stop(notifLoop);
export const scheduleDesktopNotifPoll = (delayMs) => schedule(notifLoop, delayMs);
