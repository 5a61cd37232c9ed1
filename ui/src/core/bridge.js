// The page's only road to the native side and the shell: commands, events,
// dialogs, opening addresses, the launch's links and native notifications.
import { visibleText } from './markup.js';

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

// Opens a link the service chose (a connected app's authorisation page, the
// managed-bot creation link) only when it is an http or https address, as
// parsed; anything else rejects with the reason and opens nothing.
export function openServiceLink(url) {
  let link;
  try {
    link = new URL(String(url));
  } catch {
    return Promise.reject('the service sent a link that is not a valid address');
  }
  if (link.protocol !== 'http:' && link.protocol !== 'https:') {
    return Promise.reject(`the service sent a link that is not an http or https address (${link.protocol})`);
  }
  return openWithShell(link.href);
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

// Title and body are plain text, shown with their direction controls marked.
export function sendDesktopNotification({ title, body }) {
  return invokeCommand('notification.show', { title: visibleText(title), body: visibleText(body) });
}
