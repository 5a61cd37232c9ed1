// Stub until the notification preferences land: the stored preferences laid
// over the defaults, and the permission the shell reports.
import { isNotificationPermissionGranted } from '../core/bridge.js';
import { STORAGE_KEYS, storageGet, uiState } from '../core/state.js';

export const defaultNotificationPrefs = Object.freeze({
  desktopEnabled: false,
  inAppToasts: true,
  inboxNew: true,
  inboxCompleted: true,
  uploadResults: true,
});

export function loadNotificationPrefs() {
  const text = storageGet(STORAGE_KEYS.notifPrefs);
  if (!text) return { ...defaultNotificationPrefs };
  try {
    const stored = JSON.parse(text);
    if (stored && typeof stored === 'object' && !Array.isArray(stored)) return { ...defaultNotificationPrefs, ...stored };
  } catch {
    // unreadable: the defaults
  }
  return { ...defaultNotificationPrefs };
}

export async function refreshNotificationPermission() {
  let state;
  try {
    state = (await isNotificationPermissionGranted()) ? 'granted' : 'default';
  } catch {
    state = 'unknown';
  }
  uiState.notificationPermission = state;
  return state;
}
