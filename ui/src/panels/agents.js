// The Agents panel: the team's agents, their readiness, the Telegram chat
// button and each agent's actions menu. The list itself is loaded by
// agent-list.js (its names are passed on here for the start-up, the sign-in
// and the inline handlers).
import '../styles/agents.css';

import { invokeCommand, isServiceLinkRefusal, openServiceLink, openWithShell } from '../core/bridge.js';
import { webAppOrigin, telegramLinkOrigin } from '../core/config.js';
import { openGenericConfirm } from '../core/confirm.js';
import { delegate } from '../core/delegate.js';
import { sameAccount } from '../core/late-replies.js';
import { html, raw } from '../core/markup.js';
import { registerPanel, renderPanel, setRefreshSpinning } from '../core/panels.js';
import { uiState } from '../core/state.js';
import { showToast } from '../core/toast.js';
import { openCreateAgentModal, openRepurposeModal } from './agent-forms.js';
import { agentDisplayName, agentsLoadFailure, isActive, isAgentReady, loadAgents } from './agent-list.js';
import { agentNameOf, closeAllAgentMenus, toggleAgentMenu } from './agent-menu.js';
import { loadFailedState, onTryAgain } from './load-failed.js';
import { openNotesModal } from './notes.js';
import { appendRowsLater, rowsFirst } from './row-chunks.js';

export { agentDisplayName, agentsLoadFailure, isAgentReady, loadAgents } from './agent-list.js';
export { toggleAgentMenu } from './agent-menu.js';

export const agentResetRefreshDelayMs = 3000;

export async function refreshAgents() {
  const current = sameAccount();
  setRefreshSpinning('agents-refresh-icon', true);
  try {
    await loadAgents();
    if (current() && uiState.panel === 'agents') renderPanel('agents');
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
      <div class="inbox-item-text">${name}</div>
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

// A long team is drawn in parts: the first rows go in with the panel, the
// rest follow a frame at a time, so the panel appears at once and the page
// stays responsive while it fills.
let rowsToFollow = [];

// Below the header: the rows, the state of a list that could not be loaded,
// or the empty team.
function agentsBody(agents) {
  const failure = agentsLoadFailure();
  if (failure !== null) return loadFailedState({ what: 'Could not load your agents', reason: failure, list: 'agents' });
  if (agents.length) return html`<div class="agents-list">${agents.slice(0, rowsFirst).map(renderAgentRow)}</div>`;
  return html`<div class="empty-state agents-empty">
    <span class="empty-state-icon"><i class="bi bi-robot"></i></span>
    <div class="empty-state-text">No agents yet</div>
    <button type="button" class="btn-primary agents-empty-add" data-agents-add-web><i class="bi bi-plus-lg"></i> Add Your First Agent</button>
  </div>`;
}

export function renderAgentsPanel() {
  const agents = uiState.agents || [];
  rowsToFollow = agents.slice(rowsFirst);
  return html`
    <div class="agents-header">
      <h1 class="panel-title">Agents</h1>
      <div class="agents-header-actions">
        <button type="button" class="agents-refresh-btn" title="Refresh" data-agents-refresh><i id="agents-refresh-icon" class="bi bi-arrow-clockwise"></i></button>
        <button type="button" class="btn-primary quick-task-send agents-add-btn" data-agents-add><i class="bi bi-plus-lg"></i> Add Agent</button>
      </div>
    </div>
    <p class="panel-subtitle">Your team agents — click the chat icon to start a conversation on Telegram.</p>
    ${agentsBody(agents)}`;
}

// Runs once the panel is in place: appends the rows that did not go in with
// it. A later drawing of the panel ends an earlier one's appending.
function appendFollowingRows() {
  const items = rowsToFollow;
  rowsToFollow = [];
  const container = document.querySelector('#main-content .agents-list');
  appendRowsLater('agents', [{ container, items, render: renderAgentRow }]);
}

// A chat button's bot: its Telegram chat in the default browser. The bot's
// name comes from the service, so its link passes the check of every link
// the service chooses; a refusal says why, a browser that does not start
// stays silent.
export function openTelegramChat(username) {
  if (!username) return;
  openServiceLink(`${telegramLinkOrigin}/${username}`).catch((error) => {
    if (isServiceLinkRefusal(error)) showToast(`Could not open the Telegram chat: ${error}`, 'error');
  });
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
    then: (current) =>
      setTimeout(() => {
        if (current()) refreshAgents();
      }, agentResetRefreshDelayMs),
  },
  destroy: {
    title: (name) => `Destroy "${name}"?`,
    message: 'This will permanently destroy the agent and its server. This cannot be undone.',
    command: 'destroy_agent',
    args: { destroyImmediately: true },
    done: 'Agent destroyed',
    failed: 'Failed to destroy agent',
    then: async (current) => {
      await loadAgents();
      if (current() && uiState.panel === 'agents') renderPanel('agents');
    },
  },
};

function confirmAgentAction(kind, agentId, name) {
  const action = INSTANCE_ACTIONS[kind];
  closeAllAgentMenus();
  openGenericConfirm(action.title(name), action.message, async () => {
    // What follows the reply (its toast, the reload) is for the account that
    // asked; after a sign-out nothing follows.
    const current = sameAccount();
    try {
      await invokeCommand(action.command, { agentId, ...action.args });
    } catch (error) {
      if (current()) showToast(`${action.failed}: ${error}`, 'error');
      return;
    }
    if (!current()) return;
    showToast(action.done, 'success');
    await action.then?.(current);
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
  reboot: (el) => confirmRebootAgent(el.dataset.agentId, agentNameOf(el)),
  repair: (el) => confirmRepairAgent(el.dataset.agentId),
  reset: (el) => confirmResetAgent(el.dataset.agentId, agentNameOf(el)),
  destroy: (el) => confirmDestroyAgent(el.dataset.agentId, agentNameOf(el)),
};

// One click listener on the main area serves every row and button of every
// drawing of the panel; ids and names travel in data attributes.
export function installAgentsListeners(root) {
  delegate(root, 'click', '[data-agent-action]', (el, event) => ROW_ACTIONS[el.dataset.agentAction]?.(el, event));
  delegate(root, 'click', '[data-agents-refresh]', () => refreshAgents());
  onTryAgain(root, 'agents', refreshAgents);
  delegate(root, 'click', '[data-agents-add]', () => openCreateAgentModal());
  delegate(root, 'click', '[data-agents-add-web]', () => openAddAgentWeb());
}

registerPanel('agents', { render: renderAgentsPanel, after: appendFollowingRows });
