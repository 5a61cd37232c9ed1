// The settings panel: who is signed in, what the application knows about
// itself, the notification preferences with the permission state, and a
// confirmed sign-out.
import '../styles/settings.css';

import { requestNotificationPermission, openExternalUrl } from '../core/bridge.js';
import { webAppOrigin } from '../core/config.js';
import { delegate } from '../core/delegate.js';
import { html, raw } from '../core/markup.js';
import { registerPanel, renderPanel } from '../core/panels.js';
import { uiState } from '../core/state.js';
import { showToast } from '../core/toast.js';
import { confirmSignOut } from '../session/startup.js';
import {
  loadNotificationPrefs,
  refreshNotificationPermission,
  saveNotificationPrefs,
  showPermissionStatus,
} from './notify-prefs.js';

const NOTIFICATION_ROWS = [
  { label: 'Desktop notifications', key: 'desktopEnabled' },
  { label: 'In-app toasts', key: 'inAppToasts' },
  { label: 'Notify on new inbox items', key: 'inboxNew' },
  { label: 'Notify on completed inbox items', key: 'inboxCompleted' },
  { label: 'Notify on upload results', key: 'uploadResults' },
];

function settingsRow(label, value, valueClass = 'settings-value') {
  return html`<div class="settings-row"><span class="settings-label">${label}</span><span class="${valueClass}">${value}</span></div>`;
}

function platformText(info) {
  if (!info) return '—';
  return [info.platform, info.arch].filter(Boolean).join(' ') || '—';
}

function dashboardHost() {
  try {
    return new URL(webAppOrigin).hostname;
  } catch {
    return webAppOrigin;
  }
}

function notificationRow({ label, key }, prefs) {
  const beside =
    key === 'desktopEnabled' ? html`<span id="notif-permission-status"></span>` : html`<span>Enabled</span>`;
  return html`<div class="settings-row">
    <span class="settings-label">${label}</span>
    <label class="settings-value settings-toggle">
      <input type="checkbox" data-notif-pref="${key}"${prefs[key] ? raw(' checked') : ''}>${beside}
    </label>
  </div>`;
}

export function renderSettingsPanel() {
  const info = uiState.appInfo;
  const prefs = loadNotificationPrefs();
  const windows = info?.platform === 'windows';
  return html`
    <h1 class="panel-title">Settings</h1>
    <p class="panel-subtitle">Your Quorvane Desktop configuration.</p>
    <div class="settings-card">
      ${settingsRow('Connected as', uiState.user || '—')}
      ${settingsRow('App version', `v${info?.version || '—'}`)}
      ${settingsRow('Platform', platformText(info))}
      ${settingsRow('Agent backend', info?.base_url || '—', 'settings-value mono')}
      ${settingsRow('Inbox items', `${(uiState.inboxItems || []).length} total`)}
      <div class="settings-row">
        <span class="settings-label">Dashboard</span>
        <span class="settings-value"><a class="settings-link" href="${webAppOrigin}" target="_blank" data-settings-dashboard>${dashboardHost()} →</a></span>
      </div>
    </div>
    <h2 class="panel-title settings-heading">Notifications</h2>
    <p class="panel-subtitle">Choose when Quorvane sends in-app and desktop notifications.</p>
    <div class="settings-card">${NOTIFICATION_ROWS.map((row) => notificationRow(row, prefs))}</div>
    ${windows
      ? html`<h2 class="panel-title settings-heading">Explorer Integration</h2>
          <p class="panel-subtitle">Right-click files in Explorer to send them to StowBay.</p>
          <div class="settings-card">${settingsRow('Context menu', 'Installed with app', 'settings-value success')}</div>`
      : ''}
    <button type="button" class="btn-primary settings-signout" data-settings-signout>Sign Out</button>`;
}

// The header's Settings button: draws the panel without making it current.
export function showSettings() {
  renderPanel('settings');
}

export async function toggleDesktopNotifications(checked) {
  const prefs = loadNotificationPrefs();
  if (!checked) {
    prefs.desktopEnabled = false;
    saveNotificationPrefs(prefs);
    showPermissionStatus();
    return;
  }
  if ((await refreshNotificationPermission()) !== 'granted') {
    let answer;
    try {
      answer = await requestNotificationPermission();
    } catch (error) {
      refuseDesktopNotifications(prefs, 'unknown', `Could not request notification permission: ${error}`, 'error');
      return;
    }
    if (answer !== 'granted') {
      refuseDesktopNotifications(prefs, answer || 'denied', 'Desktop notifications were not enabled', 'warn');
      return;
    }
    uiState.notificationPermission = 'granted';
  }
  prefs.desktopEnabled = true;
  saveNotificationPrefs(prefs);
  showToast('Desktop notifications enabled', 'success');
  showPermissionStatus();
}

function refuseDesktopNotifications(prefs, state, message, kind) {
  uiState.notificationPermission = state;
  prefs.desktopEnabled = false;
  saveNotificationPrefs(prefs);
  showToast(message, kind);
  // Only the current panel is redrawn; the header's Settings button draws
  // the panel without making it current, and there the box stays as it is.
  if (uiState.panel === 'settings') renderPanel('settings');
}

export function updateNotificationPreference(key, checked) {
  const prefs = loadNotificationPrefs();
  prefs[key] = Boolean(checked);
  saveNotificationPrefs(prefs);
}

// One change and one click listener on the main area serve every drawing of
// the panel.
export function installSettingsListeners(root) {
  delegate(root, 'change', 'input[data-notif-pref]', (input) => {
    const key = input.dataset.notifPref;
    if (key === 'desktopEnabled') toggleDesktopNotifications(input.checked);
    else updateNotificationPreference(key, input.checked);
  });
  delegate(root, 'click', '[data-settings-dashboard]', (_link, event) => {
    event.preventDefault();
    openExternalUrl(webAppOrigin);
  });
  delegate(root, 'click', '[data-settings-signout]', () => confirmSignOut());
}

registerPanel('settings', { render: renderSettingsPanel, after: refreshNotificationPermission });
