// The agents panel: waiting for its rows, driving its menus.
import { waitVisible } from './screens.mjs';

// Waits until the panel shows the team's agents (a signed-in launch opens
// on it): the set-up of the files that start from its rows.
export async function agentsShown(app) {
  await waitVisible(app.driver, '#main-content .agent-row');
}

// Chooses one entry of an agent's actions menu (the agent found by its id,
// whatever characters it holds), opening the menu first when the entry is
// not drawn. `action` "menu" clicks the menu button itself.
export async function chooseAgentAction(driver, agentId, action) {
  const chosen = await driver.executeScript(
    `const find = (action) => [...document.querySelectorAll('[data-agent-action="' + action + '"]')]
       .find((e) => e.dataset.agentId === arguments[0]);
     if (arguments[1] !== 'menu' && !find(arguments[1])) find('menu')?.click();
     const el = find(arguments[1]);
     if (!el) return false;
     el.click();
     return true;`,
    agentId,
    action,
  );
  if (!chosen) throw new Error(`no ${action} entry for the agent ${agentId}`);
}
