// The page's one mutable state object and its local-storage keys.
export const STORAGE_KEYS = Object.freeze({
  legacyAuth: 'qv_desktop_auth_v2',
  notifPrefs: 'qv_desktop_notif_prefs_v1',
  pageSize: 'stowbayPageSize',
});

export const PAGE_SIZES = Object.freeze([10, 25, 50, 100]);

export function storageGet(key) {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function storageSet(key, value) {
  try {
    window.localStorage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function storageRemove(key) {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // nothing stored, nothing to remove
  }
}

// The stored page size of the file list: Infinity for "all", else 10, 25,
// 50 or 100 (25 when absent, unreadable or anything else).
export function parsePageSize(stored) {
  if (stored === 'all') return Infinity;
  const n = Number.parseInt(stored ?? '25', 10);
  return PAGE_SIZES.includes(n) ? n : 25;
}

function readPageSize() {
  try {
    return parsePageSize(window.localStorage.getItem(STORAGE_KEYS.pageSize));
  } catch {
    return 25;
  }
}

// The files panel as an account first sees it: no list, no search or
// filter, the first page (the page size is a preference and kept apart).
export function filesPanelStart() {
  return {
    stowbayFiles: [],
    stowbayTotal: 0,
    stowbaySearchQuery: '',
    stowbayTypeFilter: '',
    stowbayDateFrom: '',
    stowbayDateTo: '',
    stowbayPage: 1,
  };
}

export const uiState = {
  token: null,
  refreshToken: null,
  user: null,
  panel: 'agents',
  appInfo: null,
  inboxItems: [],
  watchedFolders: [],
  agents: [],
  ...filesPanelStart(),
  stowbayPageSize: readPageSize(),
  inboxEventsCursor: null,
  inboxPollTimer: null,
  inboxPollInFlight: false,
  inboxPollBackoffMs: 0,
  desktopNotifCursor: null,
  desktopNotifPollTimer: null,
  desktopNotifPollInFlight: false,
  desktopNotifPollBackoffMs: 0,
  seenPushEvents: new Map(),
  notificationPermission: 'unknown',
  composioToolkits: [],
  connectedApps: [],
  composioLoading: false,
  composioSearch: '',
  selectedConnectedAppSlug: null,
  createAgentPollTimer: null,
};
