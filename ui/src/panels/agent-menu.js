// Each agent row's actions menu: its entries are drawn when it opens, and
// every menu closes on a click elsewhere or when an action starts.
import { html, setHtml } from '../core/markup.js';

function menuItem(action, icon, label, agentId, extraClass = '') {
  return html`<button type="button" class="agent-menu-item${extraClass}" data-agent-action="${action}" data-agent-id="${agentId}"><i class="bi ${icon}"></i>${label}</button>`;
}

// A menu's entries, drawn when it opens: a long team's panel then holds one
// empty drop-down per row instead of a dozen elements. The agent's name is
// kept once, on the drop-down (agentNameOf), not on every entry.
export function renderAgentMenu(agentId, ready) {
  return html`${menuItem('repurpose', 'bi-pencil-square', 'Rename / Repurpose', agentId)}
    ${menuItem('notes', 'bi-journal-text', 'Notes', agentId)}
    <div class="agent-menu-divider"></div>
    ${ready
      ? html`${menuItem('reboot', 'bi-arrow-counterclockwise', 'Reboot', agentId)}
          ${menuItem('repair', 'bi-tools', 'Repair', agentId)}
          ${menuItem('reset', 'bi-arrow-repeat', 'Reset', agentId)}
          <div class="agent-menu-divider"></div>`
      : ''}
    ${menuItem('destroy', 'bi-trash3', 'Destroy', agentId, ' danger')}`;
}

// The name of the agent whose menu holds the entry.
export function agentNameOf(entry) {
  return entry.closest('.agent-menu-dropdown')?.dataset.agentName;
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
  setHtml(menu, renderAgentMenu(menu.dataset.agentId, 'ready' in menu.dataset));
  menu.classList.add('open');
}
