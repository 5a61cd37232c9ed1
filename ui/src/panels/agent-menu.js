// Each agent row's actions menu: its entries are drawn when it opens, and
// every menu closes on a click elsewhere or when an action starts.
import { html, setHtml } from '../core/markup.js';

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
