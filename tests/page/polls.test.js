import { uiState } from '../../ui/src/core/state.js';
import {
  hasSeenPushEvent,
  inboxEventId,
  markPushEventSeen,
  nextBackoffMs,
  startDesktopNotifPolling,
  startInboxPolling,
  stopDesktopNotifPolling,
  stopInboxPolling,
} from '../../ui/src/panels/polls.js';

import { deferred } from './bridge-stand-in.js';

// The native side as the page sees it: every command goes to `answer`.
let answer;
const calls = [];

// Every toast shown since the test began, also those already gone.
let shown = [];
let observer;
const toasts = () => shown;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-12-17T10:00:00Z'));
  calls.length = 0;
  answer = () => Promise.resolve(null);
  window.quorvaneShell = {
    invoke: (name, args) => {
      calls.push({ name, args, at: Date.now() });
      return answer(name, args);
    },
    listen: () => Promise.resolve(() => undefined),
  };
  uiState.token = 'token';
  uiState.seenPushEvents.clear();
  document.body.innerHTML = '';
  shown = [];
  observer = new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (node.classList?.contains('notif')) shown.push(node.querySelector('.notif-text').textContent);
      }
    }
  });
  observer.observe(document.body, { childList: true, subtree: true });
});

afterEach(() => {
  observer.disconnect();
  stopInboxPolling();
  stopDesktopNotifPolling();
  uiState.token = null;
  vi.useRealTimers();
});

const polls = (name) => calls.filter((c) => c.name === name);

describe('back-off', () => {
  test('doubles from 15 s up to the maximum', () => {
    const delays = [];
    let delay = 0;
    for (let i = 0; i < 6; i += 1) delays.push((delay = nextBackoffMs(delay, 180_000)));
    expect(delays).toEqual([15_000, 30_000, 60_000, 120_000, 180_000, 180_000]);
  });

  test('a loop waits 5 s, then 15, 30, 60, 120, 180, 180 s after failures, and 30 s after a success', async () => {
    let fail = true;
    answer = (name) => (name === 'poll_inbox_events' && fail ? Promise.reject('API error: HTTP 500') : Promise.resolve({ events: [] }));
    const started = Date.now();
    startInboxPolling();
    await vi.advanceTimersByTimeAsync(5_000 + 15_000 + 30_000 + 60_000 + 120_000 + 180_000 + 180_000);
    fail = false;
    await vi.advanceTimersByTimeAsync(180_000 + 30_000);
    const times = polls('poll_inbox_events').map((c) => c.at - started);
    const gaps = times.map((t, i) => t - (times[i - 1] ?? 0));
    expect(gaps).toEqual([5_000, 15_000, 30_000, 60_000, 120_000, 180_000, 180_000, 180_000, 30_000]);
  });

  test('the first poll asks from the start time, later ones from the reply\'s cursor, an empty one keeps it', async () => {
    const cursors = ['c-1', '', 'c-3'];
    answer = () => Promise.resolve({ events: [], next_cursor: cursors.shift() ?? '' });
    const started = new Date().toISOString();
    startInboxPolling();
    await vi.advanceTimersByTimeAsync(5_000 + 3 * 30_000);
    expect(polls('poll_inbox_events').map((c) => c.args)).toEqual([
      { cursor: started, limit: 100 },
      { cursor: 'c-1', limit: 100 },
      { cursor: 'c-1', limit: 100 },
      { cursor: 'c-3', limit: 100 },
    ]);
  });
});

describe('seen ids', () => {
  test('are kept 10 minutes from the first sighting, then forgotten', () => {
    markPushEventSeen('e-1');
    vi.advanceTimersByTime(5 * 60_000);
    markPushEventSeen('e-1'); // a second sighting does not extend the time
    vi.setSystemTime(Date.now() + 5 * 60_000);
    expect(hasSeenPushEvent('e-1')).toBe(true); // exactly 10 minutes
    vi.setSystemTime(Date.now() + 1);
    expect(hasSeenPushEvent('e-1')).toBe(false);
    expect(uiState.seenPushEvents.has('e-1')).toBe(false);
  });

  test('an empty id is never recorded nor seen', () => {
    markPushEventSeen('');
    markPushEventSeen(undefined);
    expect(uiState.seenPushEvents.size).toBe(0);
    expect(hasSeenPushEvent('')).toBe(false);
  });

  test.each([
    [{ event_id: 'ev-9', type: 'inbox_new' }, 'ev-9'],
    [{ event_id: '', type: 'inbox_new', item_id: 'i-1', occurred_at: '2026-12-17T10:00:00Z' }, 'inbox_new:i-1:2026-12-17T10:00:00Z'],
    [{ item_id: 'i-1' }, 'unknown:i-1:'],
    [{ type: 'inbox_completed', occurred_at: 't' }, 'inbox_completed:none:t'],
  ])('inbox event %j is known as %s', (event, id) => {
    expect(inboxEventId(event)).toBe(id);
  });

  test('the same event in two polls gives one toast; a notification with an event\'s id is ignored', async () => {
    const event = { event_id: 'shared-1', type: 'inbox_new', item_id: 'i-1', occurred_at: 't', message: 'Book a room' };
    answer = (name) => {
      if (name === 'poll_inbox_events') return Promise.resolve({ events: [event] });
      if (name === 'poll_desktop_notifications') {
        return Promise.resolve({ notifications: [{ id: 'shared-1', title: 'T', message: 'Same id' }] });
      }
      if (name === 'list_inbox_items') return Promise.resolve([]);
      return Promise.resolve(null);
    };
    startInboxPolling();
    await vi.advanceTimersByTimeAsync(5_000 + 30_000);
    expect(polls('poll_inbox_events')).toHaveLength(2);
    startDesktopNotifPolling();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(toasts()).toEqual(['New inbox item: Book a room']);
    expect(polls('list_inbox_items')).toHaveLength(1);
    expect(polls('ack_desktop_notifications')).toHaveLength(0);
  });
});

describe('generations', () => {
  test('a reply to a loop that was restarted meanwhile changes and shows nothing', async () => {
    const first = deferred();
    answer = (name) => (name === 'poll_inbox_events' ? first.promise : Promise.resolve([]));
    startInboxPolling();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(uiState.inboxPollInFlight).toBe(true);
    startInboxPolling();
    const cursor = uiState.inboxEventsCursor;
    const timer = uiState.inboxPollTimer;
    first.resolve({ events: [{ event_id: 'late', type: 'inbox_new', message: 'late' }], next_cursor: 'old-cursor' });
    await vi.advanceTimersByTimeAsync(0);
    expect(toasts()).toEqual([]);
    expect(uiState.inboxEventsCursor).toBe(cursor);
    expect(uiState.inboxPollTimer).toBe(timer);
    expect(uiState.inboxPollInFlight).toBe(false);
    expect(hasSeenPushEvent('late')).toBe(false);
  });

  test('after a sign-out a waiting poll ends the loop: no toast, no notification, no further poll', async () => {
    const pending = deferred();
    answer = (name) => (name === 'poll_desktop_notifications' ? pending.promise : Promise.resolve(null));
    startDesktopNotifPolling();
    await vi.advanceTimersByTimeAsync(5_000);
    uiState.token = null;
    stopDesktopNotifPolling();
    pending.resolve({ notifications: [{ id: 'n-1', title: 'T', message: 'Hello' }] });
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(toasts()).toEqual([]);
    expect(polls('poll_desktop_notifications')).toHaveLength(1);
    expect(calls.map((c) => c.name)).not.toContain('ack_desktop_notifications');
    expect(uiState.desktopNotifPollTimer).toBe(null);
  });

  test('a failure of an older generation does not lengthen the new loop\'s back-off', async () => {
    const first = deferred();
    answer = (name) => (name === 'poll_inbox_events' ? first.promise : Promise.resolve(null));
    startInboxPolling();
    await vi.advanceTimersByTimeAsync(5_000);
    startInboxPolling();
    first.reject('Network error: refused');
    await vi.advanceTimersByTimeAsync(0);
    expect(uiState.inboxPollBackoffMs).toBe(0);
  });
});

describe('desktop notifications', () => {
  test('each new one is shown natively (when enabled), toasted, then all are acknowledged at once', async () => {
    localStorage.setItem('qv_desktop_notif_prefs_v1', JSON.stringify({ desktopEnabled: true }));
    answer = (name) => {
      if (name === 'notification.isPermissionGranted') return Promise.resolve(true);
      return name === 'poll_desktop_notifications'
        ? Promise.resolve({
            notifications: [
              { id: 'n-1', title: '', message: 'Build <b>done</b>' },
              { id: 'n-2', title: 'Quiet', message: '' },
            ],
          })
        : Promise.resolve(null);
    };
    startDesktopNotifPolling();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(polls('notification.show').map((c) => c.args)).toEqual([
      { title: 'Quorvane', body: 'Build <b>done</b>' },
      { title: 'Quiet', body: '' },
    ]);
    expect(toasts()).toEqual(['Build <b>done</b>']);
    expect(polls('ack_desktop_notifications').map((c) => c.args)).toEqual([{ ids: ['n-1', 'n-2'] }]);
    localStorage.clear();
  });
});
