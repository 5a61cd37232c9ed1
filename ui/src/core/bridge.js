// The page's only road to the native side and the shell: commands, events,
// dialogs, opening addresses, the launch's links and native notifications.
import { shownText } from './markup.js';

function shell() {
  const s = window.quorvaneShell;
  if (!s) throw new Error('The desktop bridge is not available');
  return s;
}

// Calls a native command; rejects with its error (a string for the
// program's own commands).
export function invokeCommand(name, args = {}) {
  try {
    return shell().invoke(name, args);
  } catch (error) {
    return Promise.reject(error);
  }
}

// Subscribes to a named event; resolves with the unsubscribe routine.
export function listenEvent(name, handler) {
  try {
    return shell().listen(name, handler);
  } catch (error) {
    return Promise.reject(error);
  }
}

// The file or folder dialog: one path, an array of paths, or null.
export function openDialog(options) {
  return invokeCommand('dialog.open', Object.freeze({ ...options }));
}

export function openWithShell(url) {
  return invokeCommand('shell.open', { url: String(url) });
}

export function openExternalUrl(url) {
  openWithShell(url).catch(() => undefined);
}

// Characters a link may not hold: the controls (C0, DEL, C1), which an
// address parser would drop or keep unseen, and the bidirectional controls,
// which make an address read otherwise than it goes.
const LINK_CONTROL = /[\u0000-\u001F\u007F-\u009F]/;
const LINK_DIRECTION_CONTROL = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/;

const codePoint = (character) => `U+${character.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')}`;

// Why a link the service chose may not be opened, or null when it may: it
// must be an http or https address, as parsed, and hold no control or
// direction control (checked before parsing, which would drop tabs and line
// breaks without a word).
export function serviceLinkRefusal(url) {
  const text = String(url);
  const control = text.match(LINK_CONTROL);
  if (control) return `the service sent a link that holds a control character (${codePoint(control[0])})`;
  const direction = text.match(LINK_DIRECTION_CONTROL);
  if (direction) return `the service sent a link that holds a direction-control character (${codePoint(direction[0])})`;
  let link;
  try {
    link = new URL(text);
  } catch {
    return 'the service sent a link that is not a valid address';
  }
  if (link.protocol !== 'http:' && link.protocol !== 'https:') {
    return `the service sent a link that is not an http or https address (${link.protocol})`;
  }
  return null;
}

// Opens a link the service chose (a connected app's authorisation page, the
// managed-bot creation link, a bot's chat, the sign-in page) when
// serviceLinkRefusal allows it; otherwise rejects with the reason and opens
// nothing.
export function openServiceLink(url) {
  const refusal = serviceLinkRefusal(url);
  if (refusal) return Promise.reject(refusal);
  return openWithShell(new URL(String(url)).href);
}

// The links this launch was started with, or null.
export function getCurrentLinks() {
  return invokeCommand('deepLink.getCurrent', {});
}

// Native notifications go straight to the shell's notification commands;
// the web view's own notification object is not used (its permission is
// never granted).
export async function isNotificationPermissionGranted() {
  return Boolean(await invokeCommand('notification.isPermissionGranted', {}));
}

export function requestNotificationPermission() {
  return invokeCommand('notification.requestPermission', {});
}

// Title and body are plain text, cut and shown with their direction controls
// marked like every service text the page draws.
export function sendDesktopNotification({ title, body }) {
  return invokeCommand('notification.show', { title: shownText(title), body: shownText(body) });
}
