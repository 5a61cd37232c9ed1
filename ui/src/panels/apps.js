// The connected-apps panels: the grid of toolkits the agents can be given
// access to, one toolkit with its connected accounts, and the sidebar list
// of connected apps. Connecting happens in the browser, which hands back a
// "quorvane://composio/connected" link.
import '../styles/panel-head.css';
import '../styles/inbox.css';
import '../styles/apps.css';

import { invokeCommand, openServiceLink } from '../core/bridge.js';
import { openGenericConfirm } from '../core/confirm.js';
import { delegate } from '../core/delegate.js';
import { newestOnly, sameAccount } from '../core/late-replies.js';
import { afterStartup, onSignOut } from '../core/lifecycle.js';
import { html, setHtml } from '../core/markup.js';
import { registerPanel, renderPanel, switchPanel } from '../core/panels.js';
import { uiState } from '../core/state.js';
import { showToast } from '../core/toast.js';
import { trackEvent } from '../core/usage.js';

const toolkitName = (toolkit) => toolkit.name || toolkit.slug || '';

export function matchingToolkits(toolkits, search) {
  const filter = String(search ?? '').trim().toLowerCase();
  if (!filter) return toolkits;
  return toolkits.filter((toolkit) => toolkitName(toolkit).toLowerCase().includes(filter));
}

function findToolkit(slug) {
  return uiState.composioToolkits.find((toolkit) => toolkit.slug === slug);
}

// The apps belong to the account: only the newest request's reply is used,
// and none asked for before a sign-out.
const appReplies = newestOnly();

export async function loadComposioToolkits() {
  if (!uiState.token) return;
  const current = appReplies.take();
  uiState.composioLoading = true;
  let failed = false;
  try {
    const toolkits = await invokeCommand('list_composio_toolkits', {});
    if (!current()) return;
    uiState.composioToolkits = Array.isArray(toolkits) ? toolkits.filter((t) => t && typeof t === 'object') : [];
    uiState.connectedApps = uiState.composioToolkits.filter((toolkit) => toolkit.is_connected === true);
  } catch (error) {
    if (!current()) return;
    console.warn('[QV] Composio toolkits not available:', error);
    uiState.composioToolkits = [];
    uiState.connectedApps = [];
    failed = true;
  } finally {
    if (current()) uiState.composioLoading = false;
  }
  renderSidebarConnectedApps();
  // The grid is replaced in place (the search field keeps its focus, and
  // opening the panel, which loads, is not run again), saying why it is empty
  // after a failure; a shown detail panel is drawn again unless the load
  // failed.
  if (uiState.panel === 'connectApps') redrawGrid();
  else if (!failed && uiState.panel === 'connectAppDetail') renderPanel('connectAppDetail');
  performance.mark('qv:apps:reply');
}

function redrawGrid() {
  const container = document.getElementById('composio-toolkit-container');
  if (container) setHtml(container, shownGrid());
}

// Opening the grid loads the apps; the first time it says "Loading…" meanwhile.
function afterAppsPanelDrawn() {
  loadComposioToolkits().catch(() => undefined);
  if (uiState.composioLoading && !uiState.composioToolkits.length) redrawGrid();
}

onSignOut(() => {
  uiState.composioToolkits = [];
  uiState.connectedApps = [];
  uiState.composioLoading = false;
  uiState.composioSearch = '';
  uiState.selectedConnectedAppSlug = null;
  // The next account does not come back to an app of this one.
  if (uiState.panel === 'connectAppDetail') uiState.panel = 'connectApps';
  renderSidebarConnectedApps();
});

function appIcon(toolkit, imageClass, fallbackClass) {
  return toolkit.logo
    ? html`<img class="${imageClass}" src="${toolkit.logo}" alt="${imageClass === 'sidebar-app-logo' ? '' : toolkitName(toolkit)}" />`
    : html`<i class="bi bi-plug ${fallbackClass}"></i>`;
}

export function renderSidebarConnectedApps() {
  const list = document.getElementById('sidebar-connected-apps');
  if (!list) return;
  setHtml(
    list,
    html`${uiState.connectedApps.map((toolkit, index) => {
      const name = toolkitName(toolkit);
      const first = Array.isArray(toolkit.connected_accounts) ? toolkit.connected_accounts[0] : null;
      return html`<div class="sidebar-connected-app" data-connected-index="${index}" title="${name}">
        <span class="sidebar-app-icon">${appIcon(toolkit, 'sidebar-app-logo', 'sidebar-app-fallback')}</span>
        <span class="sidebar-app-name">${name}</span>
        ${first?.id ? html`<button class="sidebar-app-trash" type="button" title="Disconnect ${name}" data-app-disconnect><i class="bi bi-trash3"></i></button>` : ''}
      </div>`;
    })}`,
  );
}

// The cards drawn last, which clicks refer to by position.
let drawnToolkits = [];

export function renderToolkitGrid(shown, all, loading) {
  drawnToolkits = loading ? [] : shown;
  if (loading) return html`<div class="empty-state"><div class="empty-state-text">Loading…</div></div>`;
  if (!shown.length) {
    return html`<div class="empty-state"><div class="empty-state-icon"><i class="bi bi-plug"></i></div><div class="empty-state-text">${all.length ? 'No apps match your search' : 'App connections not available'}</div></div>`;
  }
  return html`<div class="toolkit-grid">${shown.map(
    (toolkit, index) => html`<div class="toolkit-card${toolkit.is_connected ? ' connected' : ''}" data-toolkit-index="${index}">
      <div class="toolkit-card-icon">${appIcon(toolkit, 'toolkit-card-logo', 'toolkit-card-logo-fallback')}</div>
      <div class="toolkit-card-name">${toolkitName(toolkit)}</div>
      ${toolkit.is_connected
        ? html`<span class="toolkit-card-badge">Connected</span>`
        : html`<button class="toolkit-card-btn" type="button" data-app-connect>Connect</button>`}
    </div>`,
  )}</div>`;
}

function shownGrid() {
  return renderToolkitGrid(
    matchingToolkits(uiState.composioToolkits, uiState.composioSearch),
    uiState.composioToolkits,
    uiState.composioLoading,
  );
}

export function renderConnectAppsPanel() {
  return html`<div class="panel-head">
      <h2 class="panel-title">Connect Apps</h2>
      <button class="panel-refresh" type="button" title="Refresh" onclick="loadComposioToolkits()"><i class="bi bi-arrow-clockwise"></i></button>
    </div>
    <p class="panel-subtitle">Connect third-party apps so your agents can take actions on your behalf.</p>
    <div class="panel-search composio-search">
      <i class="bi bi-search"></i>
      <input id="composio-search-input" class="quick-task-input" type="search" placeholder="Search apps…" value="${uiState.composioSearch}" oninput="filterComposioApps(this.value)" autocomplete="off" />
    </div>
    <div id="composio-toolkit-container">${shownGrid()}</div>`;
}

// Replaces only the grid, so the search field keeps its focus and caret.
export function filterComposioApps(text) {
  uiState.composioSearch = String(text ?? '');
  redrawGrid();
}

export function openConnectedAppDetail(slug) {
  uiState.selectedConnectedAppSlug = slug;
  switchPanel('connectAppDetail');
}

export function renderConnectAppDetail(slug) {
  if (!slug) return html`<p class="coming-soon">No app selected.</p>`;
  const toolkit = findToolkit(slug);
  if (!toolkit) return html`<p class="coming-soon">App not found.</p>`;
  const name = toolkitName(toolkit);
  const accounts = Array.isArray(toolkit.connected_accounts) ? toolkit.connected_accounts : [];
  const body = accounts.length
    ? html`<div class="inbox-section-label">Connected Accounts</div>
        ${accounts.map(
          (account, index) => html`<div class="inbox-item app-account">
            <div class="inbox-item-icon"><i class="bi bi-plug"></i></div>
            <div class="inbox-item-body">
              <div class="inbox-item-text">${account?.display_label || account?.id}</div>
              ${account?.status ? html`<div class="inbox-item-meta"><span class="inbox-tag${account.status === 'active' ? ' done-tag' : ''}">${account.status}</span></div>` : ''}
            </div>
            <button class="btn-danger-sm" type="button" title="Disconnect" data-account-index="${index}"><i class="bi bi-trash3"></i> Disconnect</button>
          </div>`,
        )}`
    : html`<div class="empty-state app-not-connected">
        <div class="empty-state-text">Not connected</div>
        <button class="btn-primary app-connect-btn" type="button" data-app-connect-detail><i class="bi bi-plug"></i> Connect ${name}</button>
      </div>`;
  return html`<div class="app-detail-header">
      <button class="app-back-btn" type="button" title="Back" onclick="switchPanel('connectApps')"><i class="bi bi-arrow-left"></i></button>
      ${toolkit.logo ? html`<img class="app-detail-logo" src="${toolkit.logo}" alt="" width="40" height="40" />` : ''}
      <h2 class="panel-title">${name}</h2>
    </div>
    ${body}`;
}

export async function connectApp(slug) {
  if (!uiState.token) {
    showToast('Please sign in first', 'warn');
    return;
  }
  showToast('Opening browser to connect…', 'info');
  // An authorisation page asked for before a sign-out is not opened: it
  // would connect the app to the account that signed out.
  const current = sameAccount();
  try {
    const url = await invokeCommand('connect_composio_app', { toolkitSlug: String(slug) });
    if (!current()) return;
    trackEvent('desktop_app_connect_started', { toolkit: slug });
    await openServiceLink(url);
  } catch (error) {
    if (current()) showToast(`Failed to connect: ${error}`, 'error');
  }
}

export function disconnectApp(accountId, name) {
  const label = name || 'App';
  openGenericConfirm(
    `Disconnect ${label}`,
    `Are you sure you want to disconnect ${name || 'this app'}? Your agents will lose access to it.`,
    async () => {
      const current = sameAccount();
      try {
        await invokeCommand('disconnect_composio_app', { connectedAccountId: String(accountId) });
      } catch (error) {
        if (current()) showToast(`Failed to disconnect: ${error}`, 'error');
        return;
      }
      if (!current()) return;
      showToast(`${label} disconnected`, 'success');
      // Opening the grid loads the apps; elsewhere they are loaded here.
      if (uiState.panel === 'connectAppDetail') switchPanel('connectApps');
      else await loadComposioToolkits();
    },
  );
}

// The browser's hand-back after a connection; handled once start-up settled.
export function handleComposioConnectedLink(link) {
  let toolkit = null;
  try {
    toolkit = new URL(String(link)).searchParams.get('toolkit') ?? '';
  } catch {
    // a link that does not parse shows nothing
  }
  afterStartup(() => {
    if (toolkit !== null) showToast(toolkit ? `${toolkit} connected successfully!` : 'App connected successfully!', 'success');
    loadComposioToolkits().catch(() => undefined);
  });
}

registerPanel('connectApps', { render: renderConnectAppsPanel, after: afterAppsPanelDrawn });
registerPanel('connectAppDetail', { render: () => renderConnectAppDetail(uiState.selectedConnectedAppSlug) });

// Cards, sidebar entries and account rows name their toolkit by data, never
// inside handler text; a button inside a card does not open the card.
export function installAppsListeners(main, sidebar) {
  delegate(main, 'click', '[data-toolkit-index]', (card, event) => {
    const toolkit = drawnToolkits[Number(card.dataset.toolkitIndex)];
    if (!toolkit) return;
    if (event.target.closest('[data-app-connect]')) connectApp(toolkit.slug);
    else openConnectedAppDetail(toolkit.slug);
  });
  delegate(main, 'click', '[data-app-connect-detail]', () => connectApp(uiState.selectedConnectedAppSlug));
  delegate(main, 'click', '[data-account-index]', (button) => {
    const toolkit = findToolkit(uiState.selectedConnectedAppSlug);
    const account = toolkit?.connected_accounts?.[Number(button.dataset.accountIndex)];
    if (account) disconnectApp(account.id, toolkitName(toolkit));
  });
  delegate(sidebar, 'click', '[data-connected-index]', (entry, event) => {
    const toolkit = uiState.connectedApps[Number(entry.dataset.connectedIndex)];
    if (!toolkit) return;
    if (event.target.closest('[data-app-disconnect]')) disconnectApp(toolkit.connected_accounts[0].id, toolkitName(toolkit));
    else openConnectedAppDetail(toolkit.slug);
  });
}
