// What the page says of news from the service (inbox events, desktop
// notifications, upload progress): the toast texts, and which toasts and
// operating-system notifications each preference lets through.
import { uiState } from '../../ui/src/core/state.js';
import { startDesktopNotifPolling, startInboxPolling, stopDesktopNotifPolling, stopInboxPolling } from '../../ui/src/panels/polls.js';
import { handleUploadProgressEvent } from '../../ui/src/panels/uploads.js';
import { recordingBridge } from './bridge-stand-in.js';

const PREFS_KEY = 'qv_desktop_notif_prefs_v1';
let native;
let asked;
let permission;
let replies;

// The shell as the page reaches it: the polls' replies, and the operating
// system's notifications with the permission it reports.
function standInShell() {
  recordingBridge((name, args) => {
    if (name === 'notification.isPermissionGranted') return permission === 'granted';
    if (name === 'notification.requestPermission') {
      asked += 1;
      return permission;
    }
    if (name === 'notification.show') {
      native.push([args.title, args.body]);
      return null;
    }
    return replies[name] ?? null;
  });
}

function standInNotifications(reported) {
  permission = reported;
}

const shownToasts = () => [...document.querySelectorAll('.notif-text')].map((t) => t.textContent);

// One piece of news reaches the page the way it does in the window.
const inboxEvent = (event) => ({ reply: { poll_inbox_events: { events: [{ event_id: 'e1', ...event }] } }, start: startInboxPolling });
const notification = (fields) => ({ reply: { poll_desktop_notifications: { notifications: [{ id: 'n1', ...fields }] } }, start: startDesktopNotifPolling });
const uploadProgress = (progress) => ({ progress });

// A loop's first poll goes out 5 s after its start; toasts last 3.5 s.
async function deliver(news) {
  if (news.progress) {
    handleUploadProgressEvent(news.progress);
    await vi.advanceTimersByTimeAsync(0);
  } else {
    replies = news.reply;
    news.start();
    await vi.advanceTimersByTimeAsync(5_000);
  }
}

beforeEach(() => {
  vi.useFakeTimers();
  document.body.innerHTML = '';
  uiState.token = 'token';
  uiState.seenPushEvents.clear();
  native = [];
  asked = 0;
  permission = 'default';
  replies = {};
  standInShell();
});

afterEach(() => {
  stopInboxPolling();
  stopDesktopNotifPolling();
  uiState.token = null;
  localStorage.clear();
  vi.useRealTimers();
});

describe('a completed inbox item', () => {
  test.each([
    ['is toasted with "Completed: " and its message', { message: 'Ship the report' }, {}, ['Completed: Ship the report']],
    ['without a message, as "Inbox item"', { message: '' }, {}, ['Completed: Inbox item']],
    ['is not toasted with completed items turned off', { message: 'Ship the report' }, { inboxCompleted: false }, []],
  ])('%s', async (_, event, prefs, toasts) => {
    localStorage.setItem(PREFS_KEY, JSON.stringify(prefs));
    standInNotifications('granted');
    await deliver(inboxEvent({ type: 'inbox_completed', ...event }));
    expect(shownToasts()).toEqual(toasts);
  });
});

describe('the notification preferences', () => {
  const desktopOn = { desktopEnabled: true };
  const toastsOff = { desktopEnabled: true, inAppToasts: false };
  test.each([
    ['toasts off: no new-item toast', inboxEvent({ type: 'inbox_new', message: 'Book a room' }), toastsOff, 'granted', [], []],
    ['toasts off: no completed-item toast', inboxEvent({ type: 'inbox_completed', message: 'Ship it' }), toastsOff, 'granted', [], []],
    ['toasts off: a notification still shows natively', notification({ title: 'Build', message: 'Done' }), toastsOff, 'granted', [], [['Build', 'Done']]],
    ['toasts off: an upload start says nothing', uploadProgress({ status: 'started', filename: 'a.txt', index: 0, total: 1 }), toastsOff, 'granted', [], []],
    ['toasts off: an upload end still shows natively', uploadProgress({ status: 'completed', filename: 'a.txt' }), toastsOff, 'granted', [], [['Upload completed', 'a.txt']]],
    ['toasts off: a failed upload still shows natively', uploadProgress({ status: 'failed', filename: 'a.txt', error: 'too large' }), toastsOff, 'granted', [], [['Upload failed', 'a.txt: too large']]],
    ['desktop on, not permitted: a notification is only toasted', notification({ title: 'Build', message: 'Done' }), desktopOn, 'denied', ['Done'], []],
    ['desktop on, not permitted: an upload end is only toasted', uploadProgress({ status: 'completed', filename: 'a.txt' }), desktopOn, 'denied', ['Uploaded a.txt'], []],
    ['desktop on and permitted: both', notification({ title: 'Build', message: 'Done' }), desktopOn, 'granted', ['Done'], [['Build', 'Done']]],
    ['desktop on, upload results off: an upload end is only toasted', uploadProgress({ status: 'completed', filename: 'a.txt' }), { ...desktopOn, uploadResults: false }, 'granted', ['Uploaded a.txt'], []],
  ])('%s', async (_, news, prefs, permission, toasts, notifications) => {
    localStorage.setItem(PREFS_KEY, JSON.stringify(prefs));
    standInNotifications(permission);
    await deliver(news);
    expect({ toasts: shownToasts(), notifications: native, asked }).toEqual({ toasts, notifications, asked: 0 });
  });
});
