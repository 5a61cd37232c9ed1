// The Add Agent form in the real window: each way a managed-bot creation can
// end, with the poll's pace shortened through the page's test setting.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  addRoutes,
  agentsShown,
  clearToasts,
  click,
  doubleRequests,
  invoke,
  jsonBody,
  openedUrls,
  pageTimersDue,
  screenshot,
  signedInWorld,
  textOf,
  toasts,
  waitForPage,
  waitForRequests,
  waitHidden,
  waitUntil,
  waitVisible,
  waitForToast,
  baseRoutes,
  E2E_SESSION,
} from '../harness/index.mjs';

const REQUESTS = '/app/managed-bots/requests';
const POLL = `${REQUESTS}/req-1`;
const AGENTS = [{ id: 'agent-ada', display_name: 'Ada', status: 'active', setup_step: 'active', agent_id: 'run-1', bot_username: 'ada_bot' }];
const pending = { body: { ok: true, status: 'pending' } };

const created = (link = 'https://t.me/newbot?start=e2e') => ({
  method: 'POST',
  path: REQUESTS,
  body: { ok: true, request_id: 'req-1', creation_link: link },
});
const refused = (status, body) => ({ method: 'POST', path: REQUESTS, status, body });

function pace(driver, settings) {
  return driver.executeScript('window.qvTestSettings.createAgentPoll = arguments[0];', settings);
}

// Opens the form, fills it as a user types, and submits it.
async function submitForm(driver, { name = 'Sales Assistant', username, roles = [] } = {}) {
  await click(driver, '[data-agents-add]');
  await waitVisible(driver, '#modal-create-agent');
  await driver.executeScript(
    `const [name, username, roles] = arguments;
     const type = (id, value) => {
       const field = document.getElementById(id);
       field.value = value;
       field.dispatchEvent(new Event('input', { bubbles: true }));
     };
     type('create-agent-name', name);
     if (username !== null) type('create-agent-username', username);
     for (const slug of roles) document.querySelector('#create-agent-roles-chips [data-slug="' + slug + '"]').click();`,
    name,
    username ?? null,
    roles,
  );
  await click(driver, '#create-agent-submit-btn');
}

const errorLine = (driver) =>
  waitForPage(driver, 'return document.getElementById("create-agent-error").textContent', 'the error line');

// Checks that the page sends no further poll: once every tick of its poll
// interval that could still fall due has run, a poll of the test's own goes
// the same way to the double, and it must be the only one added.
async function assertNoFurtherPoll(world, driver, intervalMs) {
  await invoke(driver, 'poll_managed_bot_request', { requestId: 'req-1' });
  const polls = (await doubleRequests(world, { path: POLL })).length;
  await pageTimersDue(driver, 3 * intervalMs);
  await invoke(driver, 'poll_managed_bot_request', { requestId: 'req-1' });
  assert.equal((await doubleRequests(world, { path: POLL })).length, polls + 1, 'no poll of the page after it stopped');
}

describe('add agent', () => {
  const { world, app } = signedInWorld(
    { routes: baseRoutes([{ method: 'GET', path: '/desktop/agents', body: { ok: true, agents: AGENTS } }]) },
    { ready: agentsShown, freshRequests: true },
  );

  it('a creation opens the link and completes after some polls', async () => {
    await addRoutes(world, [created(), { method: 'GET', path: POLL, sequence: [pending, pending, { body: { ok: true, status: 'completed' } }] }]);
    await pace(app.driver, { intervalMs: 150 });
    await click(app.driver, '[data-agents-add]');
    await waitVisible(app.driver, '#modal-create-agent');
    await app.driver.executeScript(
      `const name = document.getElementById('create-agent-name');
       name.value = 'Sales Assistant!';
       name.dispatchEvent(new Event('input', { bubbles: true }));
       document.querySelector('#create-agent-roles-chips [data-slug="sales"]').click();
       document.querySelector('#create-agent-roles-chips [data-slug="customer-experience"]').click();
       document.getElementById('create-agent-desc').value = 'Answers leads.';`,
    );
    assert.equal(await app.driver.executeScript('return document.getElementById("create-agent-username").value'), 'sales_assistant_bot');
    assert.equal(await app.driver.executeScript('return document.getElementById("create-agent-roles").value'), 'sales,customer-experience');
    await screenshot(world, app.driver, 'add-agent');
    await click(app.driver, '#create-agent-submit-btn');

    await waitHidden(app.driver, '#modal-create-agent');
    await waitForToast(app.driver, 'Follow the Telegram prompts to finish creating your agent.');
    await waitUntil(() => openedUrls(world.profile).includes('https://t.me/newbot?start=e2e'), 'the creation link');
    await waitForToast(app.driver, 'New agent created and ready!');
    const polls = (await doubleRequests(world, { path: POLL })).length;
    assert.ok(polls >= 3, `${polls} polls`);
    await assertNoFurtherPoll(world, app.driver, 150);
    const [request] = await doubleRequests(world, { path: REQUESTS });
    assert.deepEqual(jsonBody(request), {
      agentName: 'Sales Assistant!',
      suggestedName: 'Sales Assistant!',
      suggestedUsername: 'sales_assistant_bot',
      roleSlugs: ['sales', 'customer-experience'],
      confirmQuantityIncrease: false,
      functionalityDescriptor: 'Answers leads.',
    });
    await waitForRequests(world, { path: '/desktop/agents' }, 1, 'the agents reload');
  });

  it('TELEGRAM_REQUIRED asks to link Telegram, and the link opens the web application', async () => {
    await addRoutes(world, refused(403, { ok: false, requires_telegram_link: true, error: 'link first' }));
    await submitForm(app.driver, { username: '@sales_bot' });
    assert.equal(await errorLine(app.driver), 'You need to link your Telegram account first. Link Telegram');
    assert.equal(jsonBody((await doubleRequests(world, { path: REQUESTS }))[0]).suggestedUsername, 'sales_bot');
    assert.equal(await textOf(app.driver, '#create-agent-submit-btn'), 'Create Agent');
    await click(app.driver, '#create-agent-error a');
    await waitHidden(app.driver, '#modal-create-agent');
    await waitUntil(() => openedUrls(world.profile).includes('https://app.quorvane.io/app/telegram/link'), 'the Telegram link page');
  });

  it('QUANTITY_CONFIRM explains the larger subscription and offers nothing more', async () => {
    await addRoutes(world, refused(402, { ok: false, requires_quantity_confirmation: true, current_quantity: 2, required_quantity: 3 }));
    await submitForm(app.driver);
    assert.equal(
      await errorLine(app.driver),
      'This will increase your subscription from 2 to 3 agents. Please confirm on the dashboard.',
    );
    assert.equal((await doubleRequests(world, { path: REQUESTS })).length, 1);
    await click(app.driver, '#modal-create-agent .btn-secondary');
  });

  it('another refusal shows the service text literally and keeps the form open', async () => {
    await addRoutes(world, refused(409, { ok: false, error: '<b>Username taken</b>' }));
    await submitForm(app.driver, { username: 'taken_bot' });
    assert.equal(await errorLine(app.driver), '<b>Username taken</b>');
    assert.equal(await app.driver.executeScript('return document.querySelector("#create-agent-error b")'), null);
    assert.equal(await app.driver.executeScript('return document.getElementById("create-agent-submit-btn").disabled'), false);
    await screenshot(world, app.driver, 'add-agent-error');
    await click(app.driver, '#modal-create-agent .btn-secondary');
  });

  it('missing fields are refused before anything is sent', async () => {
    await submitForm(app.driver, { name: '  ', username: '' });
    assert.equal(await errorLine(app.driver), 'Agent name is required.');
    await app.driver.executeScript('document.getElementById("create-agent-name").value = "Ops"; document.getElementById("create-agent-username").value = "@";');
    await click(app.driver, '#create-agent-submit-btn');
    await waitForPage(app.driver, 'return document.getElementById("create-agent-error").textContent === "Bot username is required."', 'the username error');
    assert.equal((await doubleRequests(world, { path: REQUESTS })).length, 0);
    await click(app.driver, '#modal-create-agent .btn-secondary');
  });

  it('a poll that reports an error ends with its message', async () => {
    await addRoutes(world, [created(), { method: 'GET', path: POLL, sequence: [pending, { body: { ok: true, status: 'error', error_message: 'Bot <name> taken' } }] }]);
    await pace(app.driver, { intervalMs: 150 });
    await submitForm(app.driver);
    await waitForToast(app.driver, 'Agent creation failed: Bot <name> taken');
    assert.ok((await doubleRequests(world, { path: POLL })).length >= 2);
  });

  it('the poll stops at its limit without a message', async () => {
    await addRoutes(world, [created(), { method: 'GET', path: POLL, ...pending }]);
    await pace(app.driver, { intervalMs: 100, maxPolls: 3 });
    await clearToasts(app.driver);
    await submitForm(app.driver);
    await waitForRequests(world, { path: POLL }, 3, 'three polls');
    // The limit's own tick comes one interval after the third poll.
    await assertNoFurtherPoll(world, app.driver, 100);
    assert.equal((await doubleRequests(world, { path: POLL })).length, 3 + 2, 'three polls of the page, two of the check');
    assert.deepEqual(
      (await toasts(app.driver)).map((t) => t.text),
      ['Follow the Telegram prompts to finish creating your agent.'],
    );
  });

  it('a creation link the browser may not open shows an error toast and starts no poll', async () => {
    await addRoutes(world, [created('file:///etc/passwd'), { method: 'GET', path: POLL, ...pending }]);
    await pace(app.driver, { intervalMs: 100 });
    await submitForm(app.driver);
    await waitForToast(app.driver, /^Could not open the Telegram link: /, { kind: 'error' });
    await assertNoFurtherPoll(world, app.driver, 100);
    assert.equal((await doubleRequests(world, { path: POLL })).length, 2, 'only the check\'s own polls');
  });

  it('sign-out stops a running poll', async () => {
    await addRoutes(world, [created(), { method: 'GET', path: POLL, ...pending }]);
    await pace(app.driver, { intervalMs: 150, maxPolls: 1000 });
    await submitForm(app.driver);
    await waitForRequests(world, { path: POLL }, 1, 'the first poll');
    await click(app.driver, '.app-header-right .header-btn:last-child');
    await waitVisible(app.driver, '#auth-screen');
    // Without a credential the native side sends nothing: give it one behind
    // the page's back, so that a poll the page still made would be seen.
    await invoke(app.driver, 'save_session', { token: E2E_SESSION.accessToken, user: E2E_SESSION.user.email });
    await assertNoFurtherPoll(world, app.driver, 150);
    await invoke(app.driver, 'clear_session', {});
  });
});
