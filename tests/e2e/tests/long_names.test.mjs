// Names of megabytes in the real window: the agents list and the connected
// apps draw a cut of them (start, "…", end), an agent's menu answers a
// click, and what the page keeps to act on stays whole.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  agentsShown,
  baseRoutes,
  chooseAgentAction,
  click,
  readQuestion,
  screenshot,
  showAppsGrid,
  signedInWorld,
  textOf,
  waitForPage,
  waitHidden,
  waitVisible,
} from '../harness/index.mjs';

const TWO_MB = 2 * 1024 * 1024;
const LONG_AGENT = `Ada ${'N'.repeat(TWO_MB)} end`;
const LONG_APP = `Slack ${'S'.repeat(TWO_MB)} end`;
// The most a row, card or header shows of one name.
const SHOWN_MAX = 500;

const AGENTS = [
  { id: 'agent-long', display_name: LONG_AGENT, bot_username: 'long_bot', status: 'active', setup_step: 'active', agent_id: 'run-1' },
  { id: 'agent-ada', display_name: 'Ada', bot_username: 'ada_bot', status: 'active', setup_step: 'active', agent_id: 'run-2' },
];
const TOOLKITS = [
  {
    slug: 'slack',
    name: LONG_APP,
    isConnected: true,
    connectedAccounts: [{ id: 'ca-1', toolkitSlug: 'slack', status: 'active', displayLabel: LONG_APP }],
  },
  { slug: 'github', name: 'GitHub', isConnected: false, connectedAccounts: [] },
];

const routes = () =>
  baseRoutes([
    { method: 'GET', path: '/desktop/agents', body: { ok: true, agents: AGENTS } },
    { method: 'GET', path: '/app/composio/toolkits', body: { ok: true, toolkits: TOOLKITS } },
  ]);

// The texts of the elements `css` finds, as drawn.
const textsOf = (driver, css) => driver.executeScript('return [...document.querySelectorAll(arguments[0])].map((el) => el.textContent);', css);

function assertCut(text, pattern) {
  assert.ok([...text].length <= SHOWN_MAX, `a cut name, not ${text.length} characters`);
  assert.match(text, pattern);
}

describe('names of megabytes', () => {
  const { world, app } = signedInWorld({ routes }, { ready: agentsShown });

  it("a 2 MB agent name is drawn cut in its row, and the agent's menu answers", async () => {
    const [long, ada] = await textsOf(app.driver, '#main-content .agent-row .inbox-item-text');
    assertCut(long, /^Ada N+…N+ end$/);
    assert.equal(ada, 'Ada');
    // The name the menu's questions are asked with is the whole one.
    assert.equal(
      await app.driver.executeScript('return document.getElementById("agent-menu-agent-long").dataset.agentName.length;'),
      LONG_AGENT.length,
    );
    await screenshot(world, app.driver, 'agents-long-name');

    await chooseAgentAction(app.driver, 'agent-long', 'menu');
    await waitVisible(app.driver, '#agent-menu-agent-long.open .agent-menu-item');
    await screenshot(world, app.driver, 'agent-menu-long-name');
    await chooseAgentAction(app.driver, 'agent-long', 'reboot');
    await waitVisible(app.driver, '#modal-confirm');
    assert.match((await readQuestion(app.driver)).title, /^Reboot "Ada N+…N+ end"\?$/);
    await click(app.driver, '#modal-confirm-cancel');
    await waitHidden(app.driver, '#modal-confirm');
  });

  it('a 2 MB app name is drawn cut in the sidebar, the grid and its page', async () => {
    await waitForPage(app.driver, "return document.querySelectorAll('#sidebar-connected-apps .sidebar-app-name').length === 1;", 'the sidebar');
    assertCut((await textsOf(app.driver, '#sidebar-connected-apps .sidebar-app-name'))[0], /^Slack S+…S+ end$/);
    assertCut(
      await app.driver.executeScript("return document.querySelector('#sidebar-connected-apps .sidebar-connected-app').title;"),
      /^Slack S+…S+ end$/,
    );

    await showAppsGrid(app.driver);
    await waitVisible(app.driver, '.toolkit-card');
    const [slack, github] = await textsOf(app.driver, '.toolkit-card .toolkit-card-name');
    assertCut(slack, /^Slack S+…S+ end$/);
    assert.equal(github, 'GitHub');
    await screenshot(world, app.driver, 'apps-long-name');

    await click(app.driver, '.toolkit-card:nth-child(1)');
    await waitVisible(app.driver, '.app-detail-header');
    assertCut(await textOf(app.driver, '.app-detail-header .panel-title'), /^Slack S+…S+ end$/);
    assertCut(await textOf(app.driver, '.app-account .inbox-item-text'), /^Slack S+…S+ end$/);
    // The header wraps within the panel: nothing is pushed out sideways.
    assert.equal(await app.driver.executeScript("const m = document.getElementById('main-content'); return m.scrollWidth <= m.clientWidth;"), true);
    await screenshot(world, app.driver, 'app-detail-long-name');
  });
});
