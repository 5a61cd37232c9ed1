// The team's agents as the page knows them: loading the list, and reading an
// agent's name and readiness. The start-up and the sign-in use loadAgents to
// tell whether a session works.
import { invokeCommand } from '../core/bridge.js';
import { newestOnly } from '../core/late-replies.js';
import { onSignOut } from '../core/lifecycle.js';
import { failureText } from '../core/markup.js';
import { withSessionRenewal } from '../core/session-renewal.js';
import { uiState } from '../core/state.js';

export function agentDisplayName(agent) {
  return agent?.display_name || agent?.agent_nickname || 'Agent';
}

export const isActive = (text) => String(text ?? '').toLowerCase() === 'active';

export function isAgentReady(agent) {
  return isActive(agent?.status) && Boolean(agent?.agent_id) && isActive(agent?.setup_step);
}

// Only the newest call's reply replaces the list; every call still resolves
// by its own reply.
const agentReplies = newestOnly();

const endpointMissing = 'API error: HTTP 404';

// Why the last load failed, or null after a good one: the panel shows the
// failure, never an empty team.
let failure = null;

export function agentsLoadFailure() {
  return failure;
}

onSignOut(() => {
  uiState.agents = [];
  failure = null;
});

export async function loadAgents() {
  const current = agentReplies.take();
  console.log('[QV] loadAgents: calling list_team_agents');
  try {
    const agents = await withSessionRenewal(() => invokeCommand('list_team_agents'));
    if (!Array.isArray(agents)) throw new Error("The service's reply is not a list of agents.");
    performance.mark?.('qv:agents-reply');
    if (current()) {
      uiState.agents = agents;
      failure = null;
    }
    console.log('[QV] loadAgents success:', agents.length, 'agents');
    return true;
  } catch (error) {
    const text = failureText(error);
    // Only this text says the service has no agents list; a "404" elsewhere
    // (a port, a byte count in a network error) is an error like any other.
    const missing = text === endpointMissing;
    if (current()) {
      uiState.agents = [];
      failure = missing ? null : text;
    }
    if (missing) {
      console.warn('[QV] loadAgents: endpoint not available (404), continuing with empty list');
      return true;
    }
    console.error('[QV] loadAgents error:', error);
    return false;
  }
}
