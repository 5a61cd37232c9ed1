// The Add Agent and Rename / Repurpose forms with their role chips, the
// managed-bot creation request and the poll that follows it.
import '../styles/agent-forms.css';

import { invokeCommand, openExternalUrl, openServiceLink } from '../core/bridge.js';
import { whileBusy } from '../core/busy.js';
import { testSettings, webAppOrigin } from '../core/config.js';
import { closeModal, openModal } from '../core/confirm.js';
import { delegate } from '../core/delegate.js';
import { sameAccount } from '../core/late-replies.js';
import { onSignOut } from '../core/lifecycle.js';
import { html, setHtml, setText } from '../core/markup.js';
import { renderPanel } from '../core/panels.js';
import { uiState } from '../core/state.js';
import { showToast } from '../core/toast.js';
import { loadAgents } from './agent-list.js';
import { closeAllAgentMenus } from './agent-menu.js';

export const AGENT_ROLES = [
  { slug: 'generalist', label: 'Generalist' },
  { slug: 'personal-assistant', label: 'Personal Assistant' },
  { slug: 'sales', label: 'Sales' },
  { slug: 'marketing', label: 'Marketing' },
  { slug: 'customer-experience', label: 'Customer Service' },
  { slug: 'product', label: 'Product' },
  { slug: 'engineering', label: 'Engineering' },
  { slug: 'design', label: 'Design' },
  { slug: 'finance', label: 'Finance' },
  { slug: 'human-resources', label: 'Human Resources' },
  { slug: 'operations', label: 'Operations' },
  { slug: 'legal', label: 'Legal' },
  { slug: 'information-technology', label: 'IT' },
  { slug: 'data-analytics-business-intelligence', label: 'Data & Analytics' },
  { slug: 'information-security-cybersecurity', label: 'Cybersecurity' },
  { slug: 'business-development', label: 'Business Development' },
  { slug: 'research-and-development', label: 'R&D' },
  { slug: 'procurement', label: 'Procurement' },
  { slug: 'supply-chain-logistics', label: 'Supply Chain' },
  { slug: 'quality-assurance', label: 'QA' },
  { slug: 'corporate-strategy', label: 'Strategy' },
  { slug: 'corporate-communications-pr', label: 'PR & Comms' },
  { slug: 'risk-management', label: 'Risk Management' },
  { slug: 'facilities-administration', label: 'Admin & Facilities' },
];

export const createAgentPollIntervalMs = 5000;
export const createAgentPollMaxPolls = 60;

// The poll's pace, which a test may change (core/config.js), read when a
// poll starts.
function pollSettings() {
  const override = testSettings.createAgentPoll ?? {};
  return {
    intervalMs: Number(override.intervalMs) > 0 ? Number(override.intervalMs) : createAgentPollIntervalMs,
    maxPolls: Number(override.maxPolls) > 0 ? Number(override.maxPolls) : createAgentPollMaxPolls,
  };
}

// --- role chips -------------------------------------------------------------

export function renderRoleChips(containerId, inputId, selectedSlugs = []) {
  const container = document.getElementById(containerId);
  if (!container) return;
  const selected = new Set(Array.isArray(selectedSlugs) ? selectedSlugs : []);
  setHtml(
    container,
    html`${AGENT_ROLES.map(
      ({ slug, label }) =>
        html`<button type="button" class="role-chip${selected.has(slug) ? ' active' : ''}" data-slug="${slug}">${label}</button>`,
    )}`,
  );
  container.dataset.inputId = inputId;
  syncRoleChipsValue(containerId, inputId);
}

function chipsOf(container) {
  return [...container.querySelectorAll('.role-chip')];
}

export function toggleRoleChip(containerId, inputId, slug) {
  const container = document.getElementById(containerId);
  const chip = container && chipsOf(container).find((c) => c.dataset.slug === slug);
  if (!chip) return;
  chip.classList.toggle('active');
  syncRoleChipsValue(containerId, inputId);
}

export function syncRoleChipsValue(containerId, inputId) {
  const container = document.getElementById(containerId);
  const input = document.getElementById(inputId);
  if (!container || !input) return;
  input.value = chipsOf(container)
    .filter((c) => c.classList.contains('active'))
    .map((c) => c.dataset.slug)
    .join(',');
}

export function roleSlugsFrom(text) {
  return String(text ?? '')
    .split(',')
    .map((s) => s.trim())
    .filter(Boolean);
}

// --- Add Agent ---------------------------------------------------------------

export function suggestBotUsername(name) {
  const base = String(name ?? '')
    .toLowerCase()
    .replace(/[^a-z0-9]/g, '_')
    .replace(/_+/g, '_')
    .replace(/^_/, '')
    .replace(/_$/, '')
    .slice(0, 28);
  return base ? `${base}_bot` : 'quorvane_bot';
}

// The arguments of request_managed_bot_agent from the form's values, or the
// error line's text. The service judges the username itself (the form's hint
// asks for the "_bot" ending; the page does not refuse other names).
export function createAgentRequest({ name, username, roles, description }) {
  const agentName = String(name ?? '').trim();
  const botName = String(username ?? '').trim().replace(/^@/, '');
  if (!agentName) return { error: 'Agent name is required.' };
  if (!botName) return { error: 'Bot username is required.' };
  const args = {
    name: agentName,
    suggestedUsername: botName,
    roleSlugs: roleSlugsFrom(String(roles ?? '').trim()),
    confirmQuantityIncrease: false,
  };
  const desc = String(description ?? '').trim();
  if (desc) args.functionalityDescriptor = desc;
  return { args };
}

// The error line's message for a refused creation, or null for the
// Telegram-link answer, which has a link of its own.
export function createAgentErrorText(error) {
  const text = error == null ? '' : String(error);
  if (text === 'TELEGRAM_REQUIRED') return null;
  if (text.startsWith('QUANTITY_CONFIRM:')) {
    const [, current, required] = text.split(':');
    return `This will increase your subscription from ${current || '?'} to ${required || '?'} agents. Please confirm on the dashboard.`;
  }
  return text;
}

const byId = (id) => document.getElementById(id);

// Each opening of the form is one attempt; a late reply closes the form only
// while it is still its attempt's.
let createAttempt = 0;

// The forms are static markup: their listeners go in once, from main.js.
export function installAgentFormListeners() {
  // A chip's container names its hidden input (renderRoleChips).
  delegate(document.body, 'click', '[data-input-id] > .role-chip', (chip) => {
    const container = chip.parentElement;
    toggleRoleChip(container.id, container.dataset.inputId, chip.dataset.slug);
  });
  const nameField = byId('create-agent-name');
  const userField = byId('create-agent-username');
  nameField?.addEventListener('input', () => {
    if (userField && !userField.dataset.edited) userField.value = suggestBotUsername(nameField.value);
  });
  userField?.addEventListener('input', () => {
    userField.dataset.edited = 'true';
  });
  // The error line's "Link Telegram", drawn when the service asks for it.
  delegate(document.body, 'click', '.qv-telegram-link', (_link, event) => {
    event.preventDefault();
    closeModal('modal-create-agent');
    openExternalUrl(`${webAppOrigin}/app/telegram/link`);
  });
}

export function openCreateAgentModal() {
  if (!byId('modal-create-agent')) return;
  createAttempt += 1;
  for (const id of ['create-agent-name', 'create-agent-username', 'create-agent-desc']) {
    const field = byId(id);
    if (field) field.value = '';
  }
  // The form starts afresh: the username follows the name again until typed in.
  const userField = byId('create-agent-username');
  if (userField) delete userField.dataset.edited;
  const error = byId('create-agent-error');
  if (error) error.textContent = '';
  renderRoleChips('create-agent-roles-chips', 'create-agent-roles');
  openModal('modal-create-agent');
}

function showTelegramRequired(errorLine) {
  errorLine.textContent = 'You need to link your Telegram account first. ';
  const link = document.createElement('a');
  link.href = '#';
  link.className = 'qv-telegram-link';
  link.textContent = 'Link Telegram';
  errorLine.append(link);
}

export async function submitCreateAgent() {
  const errorLine = byId('create-agent-error');
  const request = createAgentRequest({
    name: byId('create-agent-name')?.value,
    username: byId('create-agent-username')?.value,
    roles: byId('create-agent-roles')?.value,
    description: byId('create-agent-desc')?.value,
  });
  if (request.error) {
    if (errorLine) errorLine.textContent = request.error;
    return;
  }
  const attempt = createAttempt;
  const sameUser = sameAccount();
  await whileBusy('create-agent-submit-btn', 'Creating…', 'Create Agent', async () => {
    let reply;
    try {
      reply = await invokeCommand('request_managed_bot_agent', request.args);
    } catch (error) {
      // A refusal belongs to its own opening of the form and its account.
      if (!errorLine || attempt !== createAttempt || !sameUser()) return;
      const text = createAgentErrorText(error);
      if (text === null) showTelegramRequired(errorLine);
      else setText(errorLine, text);
      return;
    }
    // The service made the request: its link opens and its poll starts even
    // when the form was closed meanwhile, but not for an account signed out
    // since.
    if (!sameUser()) return;
    if (attempt === createAttempt) closeModal('modal-create-agent');
    await followCreationLink(reply, sameUser);
  });
}

// Opens the reply's creation link in the browser and polls the request
// until the agent exists. A reply without a link ends the creation here;
// so does a sign-out while the link was being opened.
async function followCreationLink(reply, sameUser) {
  const link = reply?.creationLink || reply?.creation_link;
  if (!link) return;
  try {
    await openServiceLink(link);
  } catch (error) {
    if (sameUser()) showToast(`Could not open the Telegram link: ${error}`, 'error');
    return;
  }
  if (!sameUser()) return;
  showToast('Follow the Telegram prompts to finish creating your agent.', 'info');
  const requestId = reply?.requestId || reply?.request_id;
  if (requestId) startCreateAgentPoll(requestId);
}

export function stopCreateAgentPoll() {
  if (uiState.createAgentPollTimer) clearInterval(uiState.createAgentPollTimer);
  uiState.createAgentPollTimer = null;
}

export function startCreateAgentPoll(requestId) {
  stopCreateAgentPoll();
  const { intervalMs, maxPolls } = pollSettings();
  let polls = 0;
  // Every tick and every answer acts on this poll's own timer only: an
  // answer of a poll that was replaced or stopped since changes nothing.
  const timer = setInterval(async () => {
    const current = () => uiState.createAgentPollTimer === timer;
    const stop = () => {
      clearInterval(timer);
      if (current()) uiState.createAgentPollTimer = null;
    };
    polls += 1;
    if (polls > maxPolls) {
      stop();
      return;
    }
    let reply;
    try {
      reply = await invokeCommand('poll_managed_bot_request', { requestId });
    } catch {
      return; // a failed poll is ignored; the next tick asks again
    }
    if (!current()) return;
    if (reply?.status === 'completed' || reply?.team_agent) {
      stop();
      showToast('New agent created and ready!', 'success');
      await loadAgents();
      if (uiState.panel === 'agents') renderPanel('agents');
    } else if (reply?.status === 'error') {
      stop();
      showToast(`Agent creation failed: ${reply.error_message || 'Unknown error'}`, 'error');
    }
  }, intervalMs);
  uiState.createAgentPollTimer = timer;
}

// --- Rename / Repurpose -----------------------------------------------------

let repurposeAttempt = 0;

export function openRepurposeModal(agentId) {
  closeAllAgentMenus();
  if (!byId('modal-repurpose-agent')) return;
  repurposeAttempt += 1;
  const agent = (uiState.agents || []).find((a) => a.id === agentId);
  byId('repurpose-agent-id').value = agentId;
  byId('repurpose-name').value = agent?.display_name || agent?.agent_nickname || '';
  renderRoleChips('repurpose-roles-chips', 'repurpose-roles', Array.isArray(agent?.role_slugs) ? agent.role_slugs : []);
  byId('repurpose-desc').value = agent?.functionality_descriptor || '';
  byId('repurpose-reset-identity').checked = false;
  byId('repurpose-error').textContent = '';
  openModal('modal-repurpose-agent');
}

// The arguments of repurpose_agent, or the error line's text. Empty roles and
// an empty description are left out, so the service keeps what it has.
export function repurposeRequest({ agentId, name, roles, description, resetIdentity }) {
  const agentName = String(name ?? '').trim();
  if (!agentName) return { error: 'Agent name is required.' };
  const args = { agentId, name: agentName };
  const slugs = roleSlugsFrom(String(roles ?? '').trim());
  if (slugs.length) args.roleSlugs = slugs;
  const desc = String(description ?? '').trim();
  if (desc) args.functionalityDescriptor = desc;
  if (resetIdentity) args.resetIdentity = true;
  return { args };
}

export async function submitRepurpose() {
  const errorLine = byId('repurpose-error');
  const request = repurposeRequest({
    agentId: byId('repurpose-agent-id')?.value ?? '',
    name: byId('repurpose-name')?.value,
    roles: byId('repurpose-roles')?.value,
    description: byId('repurpose-desc')?.value,
    resetIdentity: byId('repurpose-reset-identity')?.checked,
  });
  if (request.error) {
    if (errorLine) errorLine.textContent = request.error;
    return;
  }
  const attempt = repurposeAttempt;
  const sameUser = sameAccount();
  await whileBusy('repurpose-submit-btn', 'Saving…', 'Save Changes', async () => {
    try {
      await invokeCommand('repurpose_agent', request.args);
    } catch (error) {
      if (errorLine && attempt === repurposeAttempt && sameUser()) setText(errorLine, String(error));
      return;
    }
    if (!sameUser()) return;
    if (attempt === repurposeAttempt) closeModal('modal-repurpose-agent');
    showToast('Agent updated successfully', 'success');
    await loadAgents();
    if (sameUser() && uiState.panel === 'agents') renderPanel('agents');
  });
}

// The forms are about the account's agents: a sign-out closes them.
onSignOut(() => {
  stopCreateAgentPoll();
  closeModal('modal-create-agent');
  closeModal('modal-repurpose-agent');
});
