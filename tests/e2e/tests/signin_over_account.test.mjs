// A browser sign-in that completes while another account's screen shows: the
// stored account restores slowly (the watchdog shows the sign-in screen),
// the user starts a browser sign-in, the stored account's main screen then
// shows, and the browser approves a second account. While the second
// account's sign-in completes, nothing of the first account's screen can be
// used; afterwards the page is signed in to the second account with a
// working session. A sign-out while such a sign-in completes wins.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import {
  addRoutes,
  baseRoutes,
  click,
  doubleRequests,
  E2E_SESSION,
  invoke,
  jsonBody,
  isVisible,
  launchApp,
  recordToasts,
  releaseHeld,
  reloadPage,
  runDirect,
  screenshot,
  secondAccountRoutes,
  SECOND_ACCOUNT_TOKEN,
  startWorld,
  storeSession,
  textOf,
  waitForExit,
  waitForPage,
  waitForStartup,
  waitForToast,
  waitUntil,
  waitVisible,
  WAIT_MS,
} from '../harness/index.mjs';

const AGENTS = '/desktop/agents';
const agentsList = (name) => ({ method: 'GET', path: AGENTS, body: { ok: true, agents: [] }, hold: name });
const bearer = (token) => (request) => request.headers.authorization === `Bearer ${token}`;

describe('a sign-in of another account over the account on screen', () => {
  let world;
  let app;

  before(async () => {
    world = await startWorld({ routes: (baseUrl) => baseRoutes(secondAccountRoutes(baseUrl)) });
    app = await launchApp(world);
    await waitForStartup(app.driver);
    await storeSession(app.driver, E2E_SESSION);
  });
  after(async () => {
    await app?.quit();
    await world?.stop();
  });

  it('hides the old account\'s screen until the new one shows, then works signed in', async () => {
    const { driver } = app;
    // The stored account's agents answer only when the test says so: the
    // watchdog shows the sign-in screen, where the user starts a sign-in.
    await addRoutes(world, agentsList('first-account'));
    await reloadPage(driver);
    assert.equal(await waitForStartup(driver), 'auth');
    await click(driver, '#auth-submit');
    await waitForPage(driver, 'return document.getElementById("auth-status").textContent.startsWith("Browser opened")', 'the sign-in');

    // The stored account restores after all and its main screen shows.
    await addRoutes(world, agentsList('second-account'));
    await releaseHeld(world, 'first-account');
    await waitVisible(driver, '#app-screen');
    assert.equal(await isVisible(driver, '[data-signout]'), true);

    // The browser approves the second account; its agents are held.
    await waitForExit(runDirect(world, ['quorvane://auth/callback?code=c1&state=st-1&challenge_id=ch-1']), WAIT_MS);
    await waitUntil(
      async () => (await doubleRequests(world, { path: AGENTS })).some(bearer(SECOND_ACCOUNT_TOKEN)),
      'the second account\'s agents request',
    );
    assert.equal(await isVisible(driver, '#app-screen'), false);
    assert.equal(await isVisible(driver, '[data-signout]'), false);
    assert.equal(await isVisible(driver, '#auth-screen'), true);
    assert.equal(await textOf(driver, '#auth-status'), 'Completing login…');
    await screenshot(world, driver, 'sign-in-over-account-completing');

    await releaseHeld(world, 'second-account');
    await waitVisible(driver, '#app-screen');
    const listing = await invoke(driver, 'list_team_agents', {});
    assert.equal(listing.ok, true, `the session works: ${listing.error}`);
    const stored = await invoke(driver, 'read_protected_session', {});
    assert.equal(stored.value.accessToken, SECOND_ACCOUNT_TOKEN);
    const asked = await doubleRequests(world, { path: AGENTS });
    assert.equal(bearer(SECOND_ACCOUNT_TOKEN)(asked.at(-1)), true);
    await screenshot(world, driver, 'sign-in-over-account-done');
  });

  it('a sign-out while that sign-in completes wins: the page ends signed out', async () => {
    const { driver } = app;
    const third = { access_token: 'tok-c', refresh_token: 'tok-rc', user: { email: 'c@quorvane.test' } };
    await addRoutes(world, [
      agentsList('second-restore'),
      { method: 'POST', path: '/app/auth/desktop/exchange', body: { ok: true, ...third } },
    ]);
    await reloadPage(driver);
    assert.equal(await waitForStartup(driver), 'auth');
    await click(driver, '#auth-submit');
    await waitForPage(driver, 'return document.getElementById("auth-status").textContent.startsWith("Browser opened")', 'the sign-in');
    await addRoutes(world, agentsList('third-account'));
    await releaseHeld(world, 'second-restore');
    await waitVisible(driver, '#app-screen');

    await waitForExit(runDirect(world, ['quorvane://auth/callback?code=c2&state=st-1&challenge_id=ch-1']), WAIT_MS);
    await waitUntil(async () => (await doubleRequests(world, { path: AGENTS })).some(bearer('tok-c')), 'the third account\'s agents request');
    // Every way of signing out ends in the page's one sign-out routine.
    await driver.executeAsyncScript('const done = arguments[0]; window.handleSignOut().then(() => done(), done);');
    await waitVisible(driver, '#auth-screen');
    const logout = await doubleRequests(world, { path: '/app/auth/desktop/logout' });
    assert.equal(jsonBody(logout.at(-1)).refresh_token, 'tok-rc');
    const repliesBefore = await agentsReplies(driver);

    // The held agents now answer: the abandoned sign-in shows nothing.
    await releaseHeld(world, 'third-account');
    await waitUntil(async () => (await agentsReplies(driver)) > repliesBefore, 'the agents reply in the page');
    // Two more round trips through the pool: what the sign-in would have
    // done next would be done by then.
    for (let i = 0; i < 2; i += 1) assert.equal((await invoke(driver, 'list_team_agents', {})).error, 'not_authenticated');
    assert.equal(await isVisible(driver, '#app-screen'), false);
    assert.equal(await isVisible(driver, '#auth-screen'), true);
    assert.equal((await invoke(driver, 'read_protected_session', {})).value, null);
  });

  it('a failed code exchange of another account is said on the screen of the account still signed in', async () => {
    const { driver } = app;
    await storeSession(driver, E2E_SESSION);
    await addRoutes(world, [
      agentsList('failed-over-restore'),
      { method: 'POST', path: '/app/auth/desktop/exchange', status: 500, body: { error: 'exchange broke' } },
    ]);
    await reloadPage(driver);
    assert.equal(await waitForStartup(driver), 'auth');
    await click(driver, '#auth-submit');
    await waitForPage(driver, 'return document.getElementById("auth-status").textContent.startsWith("Browser opened")', 'the sign-in');
    await addRoutes(world, { method: 'GET', path: AGENTS, body: { ok: true, agents: [] } });
    await releaseHeld(world, 'failed-over-restore');
    await waitVisible(driver, '#app-screen');
    await recordToasts(driver);

    await waitForExit(runDirect(world, ['quorvane://auth/callback?code=c3&state=st-1&challenge_id=ch-1']), WAIT_MS);
    const said = await waitForToast(driver, /^Login failed: .+ You are still signed in as e2e@quorvane\.test\.$/, { kind: 'error' });
    await screenshot(world, driver, 'sign-in-over-account-failed');
    assert.doesNotMatch(said.text, /access|refresh|tok-/);
    assert.equal(await isVisible(driver, '#app-screen'), true);
    assert.equal(await textOf(driver, '#auth-error'), '');
    // The account on screen goes on with its own credential.
    const listing = await invoke(driver, 'list_team_agents', {});
    assert.equal(listing.ok, true, `the session works: ${listing.error}`);
    const asked = await doubleRequests(world, { path: AGENTS });
    assert.equal(bearer(E2E_SESSION.accessToken)(asked.at(-1)), true);
    assert.equal((await invoke(driver, 'read_protected_session', {})).value.accessToken, E2E_SESSION.accessToken);
  });

  it('a sign-out while another account\'s code exchange runs shows a sign-in screen that says it still completes', async () => {
    const { driver } = app;
    const fourth = { access_token: 'tok-d', refresh_token: 'tok-rd', user: { email: 'd@quorvane.test' } };
    await addRoutes(world, { method: 'POST', path: '/app/auth/desktop/exchange', body: { ok: true, ...fourth }, hold: 'exchange' });
    await waitForExit(runDirect(world, ['quorvane://auth/callback?code=c4&state=st-1&challenge_id=ch-1']), WAIT_MS);
    await waitUntil(
      async () => (await doubleRequests(world, { path: '/app/auth/desktop/exchange' })).some((r) => jsonBody(r).code === 'c4'),
      'the exchange request',
    );
    await driver.executeAsyncScript('const done = arguments[0]; window.handleSignOut().then(() => done(), done);');
    await waitVisible(driver, '#auth-screen');
    assert.equal(await textOf(driver, '#auth-status'), 'Signed out. Completing the sign-in approved in the browser…');
    assert.equal(await isVisible(driver, '#auth-error'), false);
    await screenshot(world, driver, 'sign-out-while-sign-in-completes');

    await releaseHeld(world, 'exchange');
    await waitVisible(driver, '#app-screen');
    const listing = await invoke(driver, 'list_team_agents', {});
    assert.equal(listing.ok, true, `the session works: ${listing.error}`);
    assert.equal((await invoke(driver, 'read_protected_session', {})).value.accessToken, 'tok-d');
  });
});

// How many agent-list replies the page has had (each marks the timeline).
const agentsReplies = (driver) => driver.executeScript("return performance.getEntriesByName('qv:agents-reply').length");
