// The Agents panel in the real window: the list as the service gives it,
// each agent's state and menu, the confirmed actions, and names that look
// like markup or script shown as plain text.
import assert from 'node:assert/strict';
import { after, describe, it } from 'node:test';

import {
  addRoutes,
  agentsShown,
  baseRoutes,
  click,
  doubleRequests,
  launchApp,
  openedUrls,
  recordToasts,
  secondAccountRoutes,
  signInSecondAccount,
  waitForStartup,
  worldForFile,
  pressConfirm,
  screenshot,
  signedInWorld,
  textOf,
  waitForPage,
  waitForRequests,
  waitHidden,
  waitUntil,
  waitVisible,
  chooseAgentAction,
  jsonBody,
  waitForToast,
} from '../harness/index.mjs';

const SCRIPT_NAME = "x');alert(1);//";
const MARKUP_NAME = '<img src=x onerror="window.__qvInjected=1">';
const ODD_ID = `q"'<b>id`;

const AGENTS = [
  { id: 'agent-ada', display_name: 'Ada', bot_username: 'ada_bot', status: 'ACTIVE', setup_step: 'Active', agent_id: 'run-1' },
  { id: 'agent-nick', display_name: '', agent_nickname: 'Nick', status: 'active', setup_step: 'telegram', agent_id: 'run-2' },
  { id: 'agent-new', display_name: null, agent_nickname: null, status: null, setup_step: null, agent_id: null },
  { id: 'agent-nobot', display_name: 'No Bot', status: 'active', setup_step: 'active', agent_id: 'run-4', bot_username: null },
  { id: ODD_ID, display_name: SCRIPT_NAME, status: 'active', setup_step: 'active', agent_id: 'run-5', bot_username: 'odd_bot' },
  { id: 'agent-img', display_name: MARKUP_NAME, status: 'provisioning', setup_step: 'server', agent_id: null },
];

// The start-up's first agents load fails (an expired token): the page
// refreshes the session once and loads again.
const routes = () =>
  baseRoutes([
    {
      method: 'GET',
      path: '/desktop/agents',
      sequence: [{ status: 401, body: { error: 'expired' } }, { body: { ok: true, agents: AGENTS } }],
    },
    { method: 'POST', path: '/app/team/agents/agent-ada/instance/reboot', body: { ok: true } },
    { method: 'POST', path: `/app/team/agents/${ODD_ID}/destroy`, body: { ok: true } },
    { method: 'POST', path: '/app/team/agents/agent-nobot/repair', status: 500, body: { error: 'Instance <busy>' } },
  ]);

// The rows as the page drew them.
const ROWS = `return [...document.querySelectorAll('#main-content .agent-row')].map((row) => ({
  name: row.querySelector('.inbox-item-text').textContent,
  tag: row.querySelector('.inbox-tag').textContent,
  done: row.querySelector('.inbox-tag').classList.contains('done-tag'),
  side: row.querySelector('.agent-side-text')?.textContent ?? null,
  chat: row.querySelector('[data-qv-tg-username]')?.getAttribute('data-qv-tg-username') ?? null,
}));`;

// Each row's menu entries, read by opening the menus one after the other.
const MENUS = `return [...document.querySelectorAll('#main-content .agent-menu-btn')].map((button) => {
  button.click();
  const entries = [...button.parentElement.querySelectorAll('.agent-menu-item')].map((item) => item.textContent.trim());
  button.click();
  return entries;
});`;

const openMenus = (driver) =>
  driver.executeScript('return [...document.querySelectorAll(".agent-menu-dropdown.open")].map((m) => m.id)');

describe('agents panel', () => {
  const { world, app } = signedInWorld({ routes }, { ready: agentsShown });

  it('a failed first load refreshes the session once and then shows the list', async () => {
    assert.equal((await doubleRequests(world, { path: '/app/auth/desktop/refresh' })).length, 1);
    const loads = await doubleRequests(world, { path: '/desktop/agents' });
    assert.equal(loads.length, 2);
    assert.equal(loads[1].headers.authorization, 'Bearer e2e-access-token-2');
  });

  it('draws every agent by its state, names that look like code as plain text', async () => {
    const full = ['Rename / Repurpose', 'Notes', 'Reboot', 'Repair', 'Reset', 'Destroy'];
    const short = ['Rename / Repurpose', 'Notes', 'Destroy'];
    assert.deepEqual(await app.driver.executeScript(ROWS), [
      { name: 'Ada', tag: 'active', done: true, side: null, chat: 'ada_bot' },
      { name: 'Nick', tag: 'active', done: false, side: 'setting up…', chat: null },
      { name: 'Agent', tag: 'pending', done: false, side: 'pending', chat: null },
      { name: 'No Bot', tag: 'active', done: true, side: 'setting up…', chat: null },
      { name: SCRIPT_NAME, tag: 'active', done: true, side: null, chat: 'odd_bot' },
      { name: MARKUP_NAME, tag: 'provisioning', done: false, side: 'provisioning', chat: null },
    ]);
    assert.deepEqual(await app.driver.executeScript(MENUS), [full, short, short, full, full, short]);
    assert.equal(await app.driver.executeScript('return document.querySelectorAll("#main-content img").length'), 0);
    assert.equal(await app.driver.executeScript('return window.__qvInjected'), null);
    assert.equal(await textOf(app.driver, '.panel-subtitle'), 'Your team agents — click the chat icon to start a conversation on Telegram.');
    await screenshot(world, app.driver, 'agents');
  });

  it('opens one menu at a time; a second click or a click outside closes it', async () => {
    await chooseAgentAction(app.driver, 'agent-ada', 'menu');
    assert.deepEqual(await openMenus(app.driver), ['agent-menu-agent-ada']);
    await screenshot(world, app.driver, 'agent-menu');
    await chooseAgentAction(app.driver, ODD_ID, 'menu');
    assert.deepEqual(await openMenus(app.driver), [`agent-menu-${ODD_ID}`]);
    await chooseAgentAction(app.driver, ODD_ID, 'menu');
    assert.deepEqual(await openMenus(app.driver), []);
    await chooseAgentAction(app.driver, 'agent-ada', 'menu');
    await click(app.driver, '.panel-subtitle');
    assert.deepEqual(await openMenus(app.driver), []);
  });

  it('Reboot asks first: Cancel sends nothing, Confirm sends it once', async () => {
    const path = '/app/team/agents/agent-ada/instance/reboot';
    await chooseAgentAction(app.driver, 'agent-ada', 'menu');
    await chooseAgentAction(app.driver, 'agent-ada', 'reboot');
    await waitVisible(app.driver, '#modal-confirm');
    assert.deepEqual(await openMenus(app.driver), []);
    assert.equal(await textOf(app.driver, '#modal-confirm-title'), 'Reboot "Ada"?');
    assert.equal(await textOf(app.driver, '#modal-confirm-msg'), "This will reboot the agent's server. It will be briefly offline.");
    await click(app.driver, '#modal-confirm .btn-secondary');
    await waitHidden(app.driver, '#modal-confirm');
    assert.equal((await doubleRequests(world, { path })).length, 0);

    await chooseAgentAction(app.driver, 'agent-ada', 'reboot');
    await waitVisible(app.driver, '#modal-confirm');
    await pressConfirm(app.driver);
    await waitForToast(app.driver, 'Reboot command sent', { kind: 'success' });
    assert.equal((await doubleRequests(world, { path })).length, 1);
  });

  it('a failed action shows the service text literally in its toast', async () => {
    await chooseAgentAction(app.driver, 'agent-nobot', 'repair');
    await waitVisible(app.driver, '#modal-confirm');
    assert.equal(await textOf(app.driver, '#modal-confirm-title'), 'Repair this agent?');
    await pressConfirm(app.driver);
    const toast = await waitForToast(app.driver, /^Repair failed/, { kind: 'error' });
    assert.equal(toast.text, 'Repair failed: Instance <busy>');
  });

  it('Destroy hands an id with quotes and markup to the command unchanged and reloads the list', async () => {
    const loadsBefore = (await doubleRequests(world, { path: '/desktop/agents' })).length;
    await chooseAgentAction(app.driver, ODD_ID, 'destroy');
    await waitVisible(app.driver, '#modal-confirm');
    assert.equal(await textOf(app.driver, '#modal-confirm-title'), `Destroy "${SCRIPT_NAME}"?`);
    await pressConfirm(app.driver);
    await waitForToast(app.driver, 'Agent destroyed', { kind: 'success' });
    const [destroy] = await doubleRequests(world, { method: 'POST', path: `/app/team/agents/${ODD_ID}/destroy` });
    assert.equal(destroy.target, '/app/team/agents/q%22%27%3Cb%3Eid/destroy');
    assert.deepEqual(JSON.parse(JSON.parse(destroy.body)), { destroyImmediately: true });
    await waitForRequests(world, { path: '/desktop/agents' }, loadsBefore + 1, 'the list reload');
  });

  it('the chat button opens the bot in the browser', async () => {
    await click(app.driver, '[data-qv-tg-username="ada_bot"]');
    await waitUntil(() => openedUrls(world.profile).includes('https://t.me/ada_bot'), 'the chat link');
  });

  it('a bot name holding a control or direction character opens nothing, and the toast says why', async () => {
    const ready = { status: 'active', setup_step: 'active', agent_id: 'run' };
    const marked = [
      { id: 'agent-ada', display_name: 'Ada', bot_username: 'ada_bot', ...ready },
      { id: 'agent-rlo', display_name: 'Eve \u202Etob', bot_username: 'eve\u202Etob_bot', ...ready },
      { id: 'agent-tab', display_name: 'Tab', bot_username: 'tab\tbot', ...ready },
      { id: 'agent-lrm', display_name: 'Mark', bot_username: '\u200Emark_bot', ...ready },
      { id: 'agent-paused', display_name: 'Paused', status: 'provisioning \u2067paused', setup_step: 'server', agent_id: null },
    ];
    await addRoutes(world, { method: 'GET', path: '/desktop/agents', body: { ok: true, agents: marked } });
    await click(app.driver, '[data-agents-refresh]');
    await waitForPage(app.driver, "return document.querySelectorAll('#main-content .agent-row').length === 5;", 'the marked team');
    const rows = await app.driver.executeScript(ROWS);
    assert.deepEqual(
      rows.map(({ name, tag, side }) => [name, tag, side]),
      [
        ['Ada', 'active', null],
        ['Eve ⟪U+202E⟫tob', 'active', null],
        ['Tab', 'active', null],
        ['Mark', 'active', null],
        ['Paused', 'provisioning ⟪U+2067⟫paused', 'provisioning ⟪U+2067⟫paused'],
      ],
    );
    await screenshot(world, app.driver, 'agents-marked');

    const before = openedUrls(world.profile).length;
    for (const [username, why] of [
      ['eve\u202Etob_bot', 'holds a direction-control character (U+202E)'],
      ['tab\tbot', 'holds a control character (U+0009)'],
      ['\u200Emark_bot', 'holds a direction-control character (U+200E)'],
    ]) {
      await app.driver.executeScript(
        "[...document.querySelectorAll('[data-qv-tg-username]')].find((b) => b.getAttribute('data-qv-tg-username') === arguments[0]).click();",
        username,
      );
      await waitForToast(app.driver, `Could not open the Telegram chat: the service sent a link that ${why}`, { kind: 'error' });
    }
    // A chat that may open goes to the browser next: nothing went before it.
    await click(app.driver, '[data-qv-tg-username="ada_bot"]');
    await waitUntil(() => openedUrls(world.profile).length > before, 'the chat link');
    assert.deepEqual(openedUrls(world.profile).slice(before), ['https://t.me/ada_bot']);
  });

  it('Refresh reloads; an empty team shows the empty state that opens the web application', async () => {
    await addRoutes(world, { method: 'GET', path: '/desktop/agents', body: { ok: true, agents: [] } });
    await click(app.driver, '[data-agents-refresh]');
    await waitVisible(app.driver, '#main-content .empty-state');
    assert.equal(await textOf(app.driver, '.empty-state-text'), 'No agents yet');
    await click(app.driver, '[data-agents-add-web]');
    await waitUntil(
      () => openedUrls(world.profile).includes('https://app.quorvane.io/app/dashboard?addAgent=1'),
      'the add-agent page',
    );
    await screenshot(world, app.driver, 'agents-empty');
  });
});

// A sign-in from the sign-in screen whose first agents list fails: the panel
// says so and why, never "No agents yet", and Try again loads the list once
// the service answers. A credential the service keeps refusing ends the
// session with a word.
describe('agents that could not be loaded', () => {
  const world = worldForFile({
    routes: (base) =>
      baseRoutes([...secondAccountRoutes(base), { method: 'GET', path: '/desktop/agents', status: 500, body: { error: 'boom' } }]),
  });
  let app;
  after(() => app?.quit());

  it('right after a sign-in: the failure and why, then Try again draws the list', async () => {
    app = await launchApp(world);
    assert.equal(await waitForStartup(app.driver), 'auth');
    await recordToasts(app.driver);
    await signInSecondAccount(world, app.driver);
    await waitVisible(app.driver, '#main-content .load-failed');
    assert.equal(await textOf(app.driver, '.load-failed-text'), 'Could not load your agents');
    assert.equal(await textOf(app.driver, '.load-failed-reason'), 'API error: HTTP 500');
    assert.equal(await app.driver.executeScript('return document.querySelector("#main-content .agents-empty")'), null);
    await screenshot(world, app.driver, 'agents-load-failed');

    await addRoutes(world, { method: 'GET', path: '/desktop/agents', body: { ok: true, agents: AGENTS.slice(0, 2) } });
    await click(app.driver, '[data-load-retry="agents"]');
    await waitVisible(app.driver, '#main-content .agent-row');
    assert.equal(await app.driver.executeScript('return document.querySelectorAll("#main-content .agent-row").length'), 2);
    assert.equal(await app.driver.executeScript('return document.querySelector("#main-content .load-failed")'), null);
  });

  it('a refused credential that cannot be renewed signs out, saying so', async () => {
    await addRoutes(world, [
      { method: 'GET', path: '/desktop/agents', status: 401, body: { error: 'expired' } },
      { method: 'POST', path: '/app/auth/desktop/refresh', status: 401, body: { error: 'revoked' } },
    ]);
    await click(app.driver, '[data-agents-refresh]');
    await waitForToast(app.driver, /^Your session has expired; please sign in again\. It could not be renewed: .+401/, { kind: 'error' });
    await waitVisible(app.driver, '#auth-screen');
    await waitHidden(app.driver, '#app-screen');
    const refreshes = await doubleRequests(world, { path: '/app/auth/desktop/refresh' });
    assert.deepEqual(refreshes.map((r) => jsonBody(r).refresh_token), ['tok-rb']);
    await screenshot(world, app.driver, 'session-not-renewed');
  });
});
