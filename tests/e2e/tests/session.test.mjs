// Start-up and the session in the real window: the first start, the browser
// sign-in through a forwarded link, the restore after a restart, sign-out.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import {
  addRoutes,
  baseRoutes,
  doubleRequests,
  invoke,
  launchApp,
  markedPanel,
  reloadPage,
  runDirect,
  screenshot,
  startWorld,
  storeSession,
  textOf,
  waitForExit,
  waitForPage,
  waitForStartup,
  waitVisible,
  waitUntil,
  click,
  E2E_SESSION,
  jsonBody,
  WAIT_MS,
} from '../harness/index.mjs';

const CONNECT = '/e2e-connect';

function routes(baseUrl) {
  return baseRoutes([
    {
      method: 'POST',
      path: '/app/auth/desktop/start',
      body: { ok: true, challenge_id: 'ch-1', state: 'st-1', connect_url: `${baseUrl}${CONNECT}` },
    },
    {
      method: 'POST',
      path: '/app/auth/desktop/exchange',
      body: { ok: true, access_token: 'tok-a', refresh_token: 'tok-r', user: { email: 'ada@quorvane.test' } },
    },
  ]);
}

const readSession = (driver) => invoke(driver, 'read_protected_session', {});
const appInfo = async (driver) => (await invoke(driver, 'get_app_info', {})).value;

describe('start-up and session', () => {
  let world;
  let app;

  before(async () => {
    world = await startWorld({ routes });
    app = await launchApp(world);
  });
  after(async () => {
    await app?.quit();
    await world?.stop();
  });

  it('first start shows the sign-in screen without asking the service anything', async () => {
    assert.equal(await waitForStartup(app.driver), 'auth');
    await waitForPage(app.driver, 'return document.getElementById("conn-status").textContent.startsWith("v")', 'status');
    assert.match(await textOf(app.driver, '#conn-status'), /^v\d+\.\d+\.\d+ · linux$/);
    const asked = (await doubleRequests(world)).filter((r) => !r.path.startsWith('/app/analytics'));
    assert.deepEqual(asked, []);
    await screenshot(world, app.driver, 'sign-in');
  });

  it('a wrong state is refused and signs nobody in', async () => {
    await click(app.driver, '#auth-submit');
    await waitForPage(app.driver, 'return document.getElementById("auth-status").textContent.startsWith("Browser opened")', 'start');
    const start = await doubleRequests(world, { path: '/app/auth/desktop/start' });
    const sent = jsonBody(start.at(-1));
    assert.match(sent.code_challenge, /^[A-Za-z0-9_-]{43}$/);
    assert.match(sent.state, /^[0-9a-f]{32}$/);
    assert.equal(sent.platform, 'linux');
    assert.equal(sent.device_name, 'Desktop linux');

    const later = runDirect(world, ['quorvane://auth/callback?code=c0&state=wrong&challenge_id=ch-1']);
    await waitForExit(later, WAIT_MS);
    await waitForPage(app.driver, 'return document.getElementById("auth-error").textContent', 'the error');
    assert.equal(
      await textOf(app.driver, '#auth-error'),
      'Login failed: Error: Desktop auth state mismatch. Please retry login.',
    );
    assert.equal((await doubleRequests(world, { path: '/app/auth/desktop/exchange' })).length, 0);
    await screenshot(world, app.driver, 'sign-in-error');
  });

  it('signs in through a forwarded link, once, and keeps the session in the keyring', async () => {
    const link = 'quorvane://auth/callback?code=c1&state=st-1&challenge_id=ch-1';
    const later = runDirect(world, [link, link]);
    await waitForExit(later, WAIT_MS);
    await waitVisible(app.driver, '#app-screen');
    assert.equal((await doubleRequests(world, { path: '/app/auth/desktop/exchange' })).length, 1);
    const stored = await readSession(app.driver);
    assert.deepEqual(stored.value, { accessToken: 'tok-a', refreshToken: 'tok-r', user: { email: 'ada@quorvane.test' } });
    const agents = await doubleRequests(world, { path: '/desktop/agents' });
    assert.equal(agents.at(-1).headers.authorization, 'Bearer tok-a');
    assert.equal(await markedPanel(app.driver), 'agents');
    await screenshot(world, app.driver, 'main');
  });

  it('a restart restores the stored session without a sign-in', async () => {
    await reloadPage(app.driver);
    assert.equal(await waitForStartup(app.driver), 'app');
    const agents = await doubleRequests(world, { path: '/desktop/agents' });
    assert.equal(agents.at(-1).headers.authorization, 'Bearer tok-a');
  });

  it('sign-out from the header shows its button busy, then clears the page, the native credential and the keyring entry', async () => {
    // A slow service: the button says so until the logout has been answered.
    await addRoutes(world, { method: 'POST', path: '/app/auth/desktop/logout', body: { ok: true, revoked: true }, delay_ms: 3000 });
    await click(app.driver, '.app-header-right .header-btn:last-child');
    await waitForPage(
      app.driver,
      `const b = document.querySelector('.app-header-right .header-btn:last-child');
       return b.disabled && b.textContent.trim() === 'Signing Out…';`,
      'the busy sign-out button',
    );
    await screenshot(world, app.driver, 'sign-out-busy');
    await waitVisible(app.driver, '#auth-screen');
    assert.equal(await textOf(app.driver, '.app-header-right .header-btn:last-child'), 'Sign Out');
    const logout = await doubleRequests(world, { path: '/app/auth/desktop/logout' });
    assert.equal(jsonBody(logout.at(-1)).refresh_token, 'tok-r');
    assert.equal((await readSession(app.driver)).value, null);
    const listing = await invoke(app.driver, 'list_team_agents', {});
    assert.equal(listing.error, 'not_authenticated');
    assert.equal((await appInfo(app.driver)).agent_unread, 0);
  });

  it('a stored session whose agents load fails with 401 is refreshed once and rewritten', async () => {
    await storeSession(app.driver, E2E_SESSION);
    // The stored credential is refused; the renewed one is taken.
    await addRoutes(world, {
      method: 'GET',
      path: '/desktop/agents',
      sequence: [
        { status: 401, body: { error: 'expired' } },
        { body: { ok: true, agents: [] } },
      ],
    });
    await reloadPage(app.driver);
    assert.equal(await waitForStartup(app.driver), 'app');
    const refresh = await doubleRequests(world, { path: '/app/auth/desktop/refresh' });
    assert.equal(refresh.length, 1);
    assert.equal(jsonBody(refresh[0]).refresh_token, E2E_SESSION.refreshToken);
    const stored = (await readSession(app.driver)).value;
    assert.equal(stored.accessToken, 'e2e-access-token-2');
    assert.equal(stored.refreshToken, 'e2e-refresh-token-2');
    const agents = await doubleRequests(world, { path: '/desktop/agents' });
    assert.equal(agents.at(-1).headers.authorization, 'Bearer e2e-access-token-2');
  });

  it('a failed refresh shows the sign-in screen, forgets the credential and keeps the stored session', async () => {
    await addRoutes(world, [
      { method: 'GET', path: '/desktop/agents', status: 401, body: { error: 'expired' } },
      { method: 'POST', path: '/app/auth/desktop/refresh', status: 401, body: { error: 'no' } },
    ]);
    const before = (await readSession(app.driver)).value;
    await reloadPage(app.driver);
    assert.equal(await waitForStartup(app.driver), 'auth');
    assert.deepEqual((await readSession(app.driver)).value, before);
    const listing = await invoke(app.driver, 'list_team_agents', {});
    assert.equal(listing.error, 'not_authenticated');
  });

  it('an older local-storage session is taken over into the keyring once', async () => {
    await invoke(app.driver, 'remove_protected_session', {});
    await addRoutes(world, ({ method: 'GET', path: '/desktop/agents', body: { ok: true, agents: [] } }));
    await app.driver.executeScript(
      'localStorage.setItem("qv_desktop_auth_v2", JSON.stringify({accessToken: "old-a", refreshToken: "old-r", user: {email: null}}))',
    );
    await reloadPage(app.driver);
    assert.equal(await waitForStartup(app.driver), 'app');
    assert.equal(await app.driver.executeScript('return localStorage.getItem("qv_desktop_auth_v2")'), null);
    assert.deepEqual((await readSession(app.driver)).value, { accessToken: 'old-a', refreshToken: 'old-r', user: { email: null } });
  });

  it('a keyring that stops answering during a sign-in does not hold its main screen', async () => {
    const { driver } = app;
    await click(driver, '.app-header-right .header-btn:last-child');
    await waitVisible(driver, '#auth-screen');
    await waitUntil(async () => (await readSession(driver)).value === null, 'the sign-out removing the stored session');
    process.kill(world.keyringPid, 'SIGSTOP');
    try {
      await click(driver, '#auth-submit');
      await waitForPage(driver, 'return document.getElementById("auth-status").textContent.startsWith("Browser opened")', 'start');
      await waitForExit(runDirect(world, ['quorvane://auth/callback?code=c9&state=st-1&challenge_id=ch-1']), WAIT_MS);
      await waitVisible(driver, '#app-screen');
      await screenshot(world, driver, 'main-while-keyring-silent');
    } finally {
      process.kill(world.keyringPid, 'SIGCONT');
    }
    // Once the keyring answers again it holds the account signed in.
    await waitUntil(async () => (await readSession(driver)).value?.accessToken === 'tok-a', 'the sign-in stored');
  });
});
