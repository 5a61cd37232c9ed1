// The Agents panel: the team's agents, their readiness, the Telegram chat
// button and each agent's actions menu. Also owns loadAgents, which the
// start-up and the sign-in use to tell whether a session works.
import '../styles/agents.css';

import { invokeCommand, openExternalUrl, openWithShell } from '../core/bridge.js';
import { webAppOrigin, telegramLinkOrigin } from '../core/config.js';
import { openGenericConfirm } from '../core/confirm.js';
import { delegate } from '../core/delegate.js';
import { onSignOut } from '../core/lifecycle.js';
import { html, raw, setHtml, visibleText } from '../core/markup.js';
import { registerPanel, renderPanel, setRefreshSpinning } from '../core/panels.js';
import { uiState } from '../core/state.js';
import { showToast } from '../core/toast.js';
import { openCreateAgentModal, openRepurposeModal } from './agent-forms.js';
import { openNotesModal } from './notes.js';

export const agentResetRefreshDelayMs = 3000;

export function agentDisplayName(agent) {
  return agent?.display_name || agent?.agent_nickname || 'Agent';
}

const isActive = (text) => String(text ?? '').toLowerCase() === 'active';

export function isAgentReady(agent) {
  return isActive(agent?.status) && Boolean(agent?.agent_id) && isActive(agent?.setup_step);
}

// Each call is numbered; only the newest call's reply replaces the list, so
// a slow older reply (or one of the account signed out since) cannot
// overwrite a newer list. Every call still resolves by its own reply.
let agentsRequest = 0;

export async function loadAgents() {
  const request = ++agentsRequest;
  console.log('[QV] loadAgents: calling list_team_agents');
  try {
    const agents = await invokeCommand('list_team_agents');
    const list = Array.isArray(agents) ? agents : [];
    performance.mark?.('qv:agents-reply');
    if (request === agentsRequest) uiState.agents = list;
    console.log('[QV] loadAgents success:', list.length, 'agents');
    return true;
  } catch (error) {
    const text = error == null ? '' : String(error);
    if (request === agentsRequest) uiState.agents = [];
    if (text.includes('404')) {
      console.warn('[QV] loadAgents: endpoint not available (404), continuing with empty list');
      return true;
    }
    console.error('[QV] loadAgents error:', error);
    return false;
  }
}

export async function refreshAgents() {
  setRefreshSpinning('agents-refresh-icon', true);
  try {
    await loadAgents();
    if (uiState.panel === 'agents') renderPanel('agents');
  } finally {
    setRefreshSpinning('agents-refresh-icon', false);
  }
}

export async function openAddAgentWeb() {
  try {
    await openWithShell(`${webAppOrigin}/app/dashboard?addAgent=1`);
  } catch {
    // the browser could not be started; nothing to tell the user here
  }
}

function menuItem(action, icon, label, agentId, name, extraClass = '') {
  return html`<button type="button" class="agent-menu-item${extraClass}" data-agent-action="${action}" data-agent-id="${agentId}" data-agent-name="${name}"><i class="bi ${icon}"></i>${label}</button>`;
}

// A menu's entries, drawn when it opens: a long team's panel then holds one
// empty drop-down per row instead of a dozen elements.
export function renderAgentMenu(agentId, name, ready) {
  return html`${menuItem('repurpose', 'bi-pencil-square', 'Rename / Repurpose', agentId, name)}
    ${menuItem('notes', 'bi-journal-text', 'Notes', agentId, name)}
    <div class="agent-menu-divider"></div>
    ${ready
      ? html`${menuItem('reboot', 'bi-arrow-counterclockwise', 'Reboot', agentId, name)}
          ${menuItem('repair', 'bi-tools', 'Repair', agentId, name)}
          ${menuItem('reset', 'bi-arrow-repeat', 'Reset', agentId, name)}
          <div class="agent-menu-divider"></div>`
      : ''}
    ${menuItem('destroy', 'bi-trash3', 'Destroy', agentId, name, ' danger')}`;
}

export function renderAgentRow(agent) {
  const ready = isAgentReady(agent);
  const name = agentDisplayName(agent);
  const id = agent.id ?? '';
  const status = agent.status || 'pending';
  const tag = ready
    ? html`<span class="inbox-tag done-tag">active</span>`
    : html`<span class="inbox-tag">${status}</span>`;
  const side =
    ready && agent.bot_username
      ? html`<button type="button" class="agent-chat-btn" title="Chat on Telegram" data-qv-tg-username="${agent.bot_username}"><i class="bi bi-telegram"></i></button>`
      : html`<span class="agent-side-text">${isActive(agent.status) ? 'setting up…' : status}</span>`;
  return html`<div class="inbox-item agent-row">
    <div class="inbox-item-icon"><i class="bi bi-robot"></i></div>
    <div class="inbox-item-body">
      <div class="inbox-item-text">${visibleText(name)}</div>
      <div class="inbox-item-meta">${tag}</div>
    </div>
    <div class="agent-row-side">
      ${side}
      <div class="agent-menu-container">
        <button type="button" class="agent-menu-btn" title="Agent actions" data-agent-action="menu" data-agent-id="${id}"><i class="bi bi-three-dots-vertical"></i></button>
        <div class="agent-menu-dropdown" id="agent-menu-${id}" data-agent-id="${id}" data-agent-name="${name}"${ready ? raw(' data-ready') : ''}></div>
      </div>
    </div>
  </div>`;
}

// A long team is drawn in parts: the rows a window shows at once go in with
// the panel, the rest follow in later tasks of ROW_CHUNK rows each, so the
// panel appears at once and the page stays responsive while it fills.
const FIRST_ROWS = 20;
const ROW_CHUNK = 100;
let rowsToFollow = [];
let panelDrawing = 0;

export function renderAgentsPanel() {
  const agents = uiState.agents || [];
  rowsToFollow = agents.slice(FIRST_ROWS);
  return html`
    <div class="agents-header">
      <h1 class="panel-title">Agents</h1>
      <div class="agents-header-actions">
        <button type="button" class="agents-refresh-btn" title="Refresh" data-agents-refresh><i id="agents-refresh-icon" class="bi bi-arrow-clockwise"></i></button>
        <button type="button" class="btn-primary quick-task-send agents-add-btn" data-agents-add><i class="bi bi-plus-lg"></i> Add Agent</button>
      </div>
    </div>
    <p class="panel-subtitle">Your team agents — click the chat icon to start a conversation on Telegram.</p>
    ${agents.length
      ? html`<div class="agents-list">${agents.slice(0, FIRST_ROWS).map(renderAgentRow)}</div>`
      : html`<div class="empty-state agents-empty">
          <span class="empty-state-icon"><i class="bi bi-robot"></i></span>
          <div class="empty-state-text">No agents yet</div>
          <button type="button" class="btn-primary agents-empty-add" data-agents-add-web><i class="bi bi-plus-lg"></i> Add Your First Agent</button>
        </div>`}`;
}

// Runs once the panel is in place: appends the rows that did not go in with
// it. A later drawing of the panel ends an earlier one's appending.
function appendFollowingRows() {
  const drawing = ++panelDrawing;
  const rows = rowsToFollow;
  rowsToFollow = [];
  const list = document.querySelector('#main-content .agents-list');
  if (!list || !rows.length) return;
  const appendChunk = (start) => {
    if (drawing !== panelDrawing || !list.isConnected) return;
    const part = document.createElement('template');
    setHtml(part, html`${rows.slice(start, start + ROW_CHUNK).map(renderAgentRow)}`);
    list.append(part.content);
    if (start + ROW_CHUNK < rows.length) setTimeout(appendChunk, 0, start + ROW_CHUNK);
  };
  setTimeout(appendChunk, 0, 0);
}

export function closeAllAgentMenus() {
  for (const menu of document.querySelectorAll('.agent-menu-dropdown.open')) menu.classList.remove('open');
}

export function toggleAgentMenu(event, agentId) {
  event?.stopPropagation();
  const menu = document.getElementById(`agent-menu-${agentId}`);
  if (!menu) return;
  const wasOpen = menu.classList.contains('open');
  closeAllAgentMenus();
  if (wasOpen) return;
  setHtml(menu, renderAgentMenu(menu.dataset.agentId, menu.dataset.agentName, 'ready' in menu.dataset));
  menu.classList.add('open');
}

// A chat button's bot: its Telegram chat in the default browser.
export function openTelegramChat(username) {
  if (username) openExternalUrl(`${telegramLinkOrigin}/${username}`);
}

// The menu's four instance actions, each behind the confirm modal: its title,
// message, command, and what follows a success.
const INSTANCE_ACTIONS = {
  reboot: {
    title: (name) => `Reboot "${name}"?`,
    message: "This will reboot the agent's server. It will be briefly offline.",
    command: 'reboot_agent_instance',
    done: 'Reboot command sent',
    failed: 'Reboot failed',
  },
  repair: {
    title: () => 'Repair this agent?',
    message: 'This will attempt to repair the agent. It may be briefly offline during the process.',
    command: 'repair_agent',
    done: 'Repair initiated',
    failed: 'Repair failed',
  },
  reset: {
    title: (name) => `Reset "${name}"?`,
    message: "This rebuilds the agent's server and re-provisions it with a new token. The agent will be offline temporarily.",
    command: 'reset_agent',
    done: 'Reset initiated',
    failed: 'Reset failed',
    then: () => setTimeout(refreshAgents, agentResetRefreshDelayMs),
  },
  destroy: {
    title: (name) => `Destroy "${name}"?`,
    message: 'This will permanently destroy the agent and its server. This cannot be undone.',
    command: 'destroy_agent',
    args: { destroyImmediately: true },
    done: 'Agent destroyed',
    failed: 'Failed to destroy agent',
    then: async () => {
      await loadAgents();
      if (uiState.panel === 'agents') renderPanel('agents');
    },
  },
};

function confirmAgentAction(kind, agentId, name) {
  const action = INSTANCE_ACTIONS[kind];
  closeAllAgentMenus();
  openGenericConfirm(action.title(visibleText(name)), action.message, async () => {
    try {
      await invokeCommand(action.command, { agentId, ...action.args });
    } catch (error) {
      showToast(`${action.failed}: ${error}`, 'error');
      return;
    }
    showToast(action.done, 'success');
    await action.then?.();
  });
}

export const confirmRebootAgent = (agentId, name) => confirmAgentAction('reboot', agentId, name);
export const confirmRepairAgent = (agentId) => confirmAgentAction('repair', agentId);
export const confirmResetAgent = (agentId, name) => confirmAgentAction('reset', agentId, name);
export const confirmDestroyAgent = (agentId, name) => confirmAgentAction('destroy', agentId, name);

const ROW_ACTIONS = {
  menu: (el, event) => toggleAgentMenu(event, el.dataset.agentId),
  repurpose: (el) => openRepurposeModal(el.dataset.agentId),
  notes: (el) => openNotesModal(el.dataset.agentId),
  reboot: (el) => confirmRebootAgent(el.dataset.agentId, el.dataset.agentName),
  repair: (el) => confirmRepairAgent(el.dataset.agentId),
  reset: (el) => confirmResetAgent(el.dataset.agentId, el.dataset.agentName),
  destroy: (el) => confirmDestroyAgent(el.dataset.agentId, el.dataset.agentName),
};

let listenersInstalled = false;

// One click listener on the main area serves every row and button of every
// drawing of the panel; ids and names travel in data attributes.
export function installAgentsListeners(root = document.getElementById('main-content')) {
  if (listenersInstalled || !root) return;
  listenersInstalled = true;
  delegate(root, 'click', '[data-agent-action]', (el, event) => ROW_ACTIONS[el.dataset.agentAction]?.(el, event));
  delegate(root, 'click', '[data-agents-refresh]', () => refreshAgents());
  delegate(root, 'click', '[data-agents-add]', () => openCreateAgentModal());
  delegate(root, 'click', '[data-agents-add-web]', () => openAddAgentWeb());
}

onSignOut(() => {
  agentsRequest += 1; // a list still on its way belongs to the old account
});

registerPanel('agents', { render: renderAgentsPanel, after: appendFollowingRows });
installAgentsListeners();
