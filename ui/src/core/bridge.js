// The page's only road to the native side and the shell: commands, events,
// dialogs, opening addresses, the launch's links and native notifications.
import { codePointName, DIRECTION_CONTROLS, shownText } from './markup.js';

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
// address parser would drop or keep unseen, and the bidirectional controls
// (DIRECTION_CONTROLS), which make an address read otherwise than it goes.
const LINK_CONTROL = /[\u0000-\u001F\u007F-\u009F]/;

const REFUSED = 'the service sent a link that ';

// Why a link the service chose may not be opened, or null when it may: it
// must be an http or https address, as parsed, and hold no control or
// direction control (checked before parsing, which would drop tabs and line
// breaks without a word).
function serviceLinkRefusal(url) {
  const text = String(url);
  const control = text.match(LINK_CONTROL);
  if (control) return `${REFUSED}holds a control character (${codePointName(control[0])})`;
  const direction = text.match(DIRECTION_CONTROLS);
  if (direction) return `${REFUSED}holds a direction-control character (${codePointName(direction[0])})`;
  let link;
  try {
    link = new URL(text);
  } catch {
    return `${REFUSED}is not a valid address`;
  }
  if (link.protocol !== 'http:' && link.protocol !== 'https:') {
    return `${REFUSED}is not an http or https address (${link.protocol})`;
  }
  return null;
}

// Whether openServiceLink's failure is its own refusal of the link, not the
// shell's failure to open it.
export function isServiceLinkRefusal(error) {
  return typeof error === 'string' && error.startsWith(REFUSED);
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
