// Notification preferences (local storage) and the native notification
// permission as last seen. Preferences are read afresh wherever they are
// needed; nothing here caches them.
import { isNotificationPermissionGranted } from '../core/bridge.js';
import { STORAGE_KEYS, storageGet, storageSet, uiState } from '../core/state.js';

export const defaultNotificationPrefs = Object.freeze({
  desktopEnabled: false,
  inAppToasts: true,
  inboxNew: true,
  inboxCompleted: true,
  uploadResults: true,
});

// The stored text laid over the defaults key by key. Keys that are no
// preference are kept, so that the next save writes them back. Anything but
// a JSON object gives the defaults.
export function mergeNotificationPrefs(storedText) {
  if (!storedText) return { ...defaultNotificationPrefs };
  let stored;
  try {
    stored = JSON.parse(storedText);
  } catch {
    return { ...defaultNotificationPrefs };
  }
  if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) {
    return { ...defaultNotificationPrefs };
  }
  // Spread defines own properties, so a stored "__proto__" key stays a key.
  return { ...defaultNotificationPrefs, ...stored };
}

export function loadNotificationPrefs() {
  return mergeNotificationPrefs(storageGet(STORAGE_KEYS.notifPrefs));
}
export { loadNotificationPrefs as getNotificationPrefs };

export function saveNotificationPrefs(prefs) {
  storageSet(STORAGE_KEYS.notifPrefs, JSON.stringify(prefs));
}

const PERMISSION_LABELS = { granted: 'Allowed', denied: 'Blocked by system', default: 'Not requested' };

export function permissionStatusText(state) {
  return Object.hasOwn(PERMISSION_LABELS, state) ? PERMISSION_LABELS[state] : 'Unknown';
}

export function showPermissionStatus() {
  const label = document.getElementById('notif-permission-status');
  if (label) label.textContent = permissionStatusText(uiState.notificationPermission);
}

// Never rejects. A check cannot tell "denied" from "not asked yet", so a
// refusal left by a request reads "default" after the next check.
export async function refreshNotificationPermission() {
  let state;
  try {
    state = (await isNotificationPermissionGranted()) ? 'granted' : 'default';
  } catch {
    state = 'unknown';
  }
  uiState.notificationPermission = state;
  showPermissionStatus();
  return state;
}
