// Stub until the agents panel lands: loads the list so start-up can prove a
// session.
import { invokeCommand } from '../core/bridge.js';
import { uiState } from '../core/state.js';

export async function loadAgents() {
  try {
    const agents = await invokeCommand('list_team_agents', {});
    uiState.agents = Array.isArray(agents) ? agents : [];
    return true;
  } catch (error) {
    return String(error).includes('404');
  }
}

export function closeAllAgentMenus() {}

export function openTelegramChat() {}
