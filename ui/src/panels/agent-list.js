// The team's agents as the page knows them: loading the list, and reading an
// agent's name and readiness. The start-up and the sign-in use loadAgents to
// tell whether a session works.
import { invokeCommand } from '../core/bridge.js';
import { newestOnly } from '../core/late-replies.js';
import { onSignOut } from '../core/lifecycle.js';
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

onSignOut(() => {
  uiState.agents = [];
});

export async function loadAgents() {
  const current = agentReplies.take();
  console.log('[QV] loadAgents: calling list_team_agents');
  try {
    const agents = await invokeCommand('list_team_agents');
    const list = Array.isArray(agents) ? agents : [];
    performance.mark?.('qv:agents-reply');
    if (current()) uiState.agents = list;
    console.log('[QV] loadAgents success:', list.length, 'agents');
    return true;
  } catch (error) {
    const text = error == null ? '' : String(error);
    if (current()) uiState.agents = [];
    // Only this text says the service has no agents list; a "404" elsewhere
    // (a port, a byte count in a network error) is an error like any other.
    if (text === endpointMissing) {
      console.warn('[QV] loadAgents: endpoint not available (404), continuing with empty list');
      return true;
    }
    console.error('[QV] loadAgents error:', error);
    return false;
  }
}
