// The connected-apps panels in the real window: the grid and its search, the
// sidebar's connected apps, connecting through the browser and the return
// link, and disconnecting.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  addRoutes,
  baseRoutes,
  click,
  doubleRequests,
  jsonBody,
  openedUrls,
  pressConfirm,
  runDirect,
  screenshot,
  SECOND_ACCOUNT_TOKEN,
  secondAccountRoutes,
  showPanel,
  signedInWorld,
  signInSecondAccount,
  textOf,
  WAIT_MS,
  waitForExit,
  waitForPage,
  waitForToast,
  waitUntil,
  waitVisible,
} from '../harness/index.mjs';

const account = (id, label, status = 'active') => ({ id, toolkitSlug: 'x', status, displayLabel: label });
const toolkit = (slug, name, accounts = [], connected = accounts.length > 0) => ({
  slug,
  name,
  isConnected: connected,
  connectedAccounts: accounts,
});
const BEFORE = [
  toolkit('github', 'GitHub', [account('ca-gh', 'octo-org')]),
  toolkit('slack', 'Slack & <Co>'),
  toolkit('notion', '', [], true),
  toolkit('gmail', 'Gmail', [account('ca-g1', 'me@example.com'), account('ca-g2', '', 'expired \u2067soon')]),
];
const AFTER = BEFORE.map((t) => (t.slug === 'slack' ? toolkit('slack', 'Slack & <Co>', [account('ca-sl', 'Sample team')]) : t));

// The apps, and a browser sign-in that a forwarded link completes (for
// signing in again as another account).
const routes = (baseUrl) =>
  baseRoutes([
    { method: 'GET', path: '/app/composio/toolkits', body: { ok: true, toolkits: BEFORE } },
    { method: 'POST', path: '/app/composio/connect', body: { ok: true, redirectUrl: 'https://auth.example/authorize?app=slack' } },
    { method: 'POST', path: '/app/composio/disconnect', body: { ok: true } },
    ...secondAccountRoutes(baseUrl),
  ]);

const sidebarNames = (driver) =>
  driver.executeScript("return [...document.querySelectorAll('#sidebar-connected-apps .sidebar-app-name')].map((n) => n.textContent);");
const CARD_NAMES = "[...document.querySelectorAll('.toolkit-card .toolkit-card-name')].map((n) => n.textContent)";
const cardNames = (driver) => driver.executeScript(`return ${CARD_NAMES};`);

describe('connected apps', () => {
  const { world, app } = signedInWorld({ routes });

  it('lists the connected apps in the sidebar, and every app in a searchable grid', async () => {
    await waitForPage(app.driver, "return document.querySelectorAll('#sidebar-connected-apps .sidebar-connected-app').length === 3;", 'the sidebar');
    assert.deepEqual(await sidebarNames(app.driver), ['GitHub', 'notion', 'Gmail']);
    // A connected app without an account has no trash button.
    assert.equal(await app.driver.executeScript("return document.querySelectorAll('#sidebar-connected-apps .sidebar-app-trash').length;"), 2);
    await showPanel(app.driver, 'connectApps');
    await waitVisible(app.driver, '.toolkit-card');
    assert.deepEqual(await cardNames(app.driver), ['GitHub', 'Slack & <Co>', 'notion', 'Gmail']);
    await screenshot(world, app.driver, 'connect-apps');
    await app.driver.executeScript(
      `const input = document.getElementById('composio-search-input');
       input.focus(); input.value = '  SLA '; input.dispatchEvent(new Event('input'));`,
    );
    // Opening the panel reloads the apps, and a search typed meanwhile says
    // "Loading…" until they are in.
    await waitForPage(app.driver, `return ${CARD_NAMES}.join('|') === 'Slack & <Co>';`, 'only the matching card');
    assert.equal(await app.driver.executeScript("return document.activeElement.id;"), 'composio-search-input');
    await app.driver.executeScript("const i = document.getElementById('composio-search-input'); i.value = 'zzz'; i.dispatchEvent(new Event('input'));");
    await waitForPage(
      app.driver,
      "return document.querySelector('#composio-toolkit-container .empty-state-text')?.textContent === 'No apps match your search';",
      'no matching card',
    );
    await app.driver.executeScript("const i = document.getElementById('composio-search-input'); i.value = ''; i.dispatchEvent(new Event('input'));");
  });

  it('a Connect whose link is not a plain web address opens nothing, and the toast says why', async () => {
    for (const [redirectUrl, why] of [
      ['mailto:me@example.com?attach=/etc/shadow', 'is not an http or https address (mailto:)'],
      ['https://auth.example/\u202Eauthorize?app=slack', 'holds a direction-control character (U+202E)'],
    ]) {
      await addRoutes(world, [{ method: 'POST', path: '/app/composio/connect', body: { ok: true, redirectUrl } }]);
      await click(app.driver, '.toolkit-card:nth-child(2) .toolkit-card-btn');
      await waitForToast(app.driver, `Failed to connect: the service sent a link that ${why}`, { kind: 'error' });
    }
    // The next test connects with a link that opens, and checks that none
    // of these reached the browser before it.
    await addRoutes(world, [{ method: 'POST', path: '/app/composio/connect', body: { ok: true, redirectUrl: 'https://auth.example/authorize?app=slack' } }]);
  });

  it('connects through the browser and reloads on the return link', async () => {
    await click(app.driver, '.toolkit-card:nth-child(2) .toolkit-card-btn');
    await waitForToast(app.driver, 'Opening browser to connect…');
    await waitUntil(() => openedUrls(world.profile).includes('https://auth.example/authorize?app=slack'), 'the authorisation page');
    // The links refused before never reached the browser.
    assert.deepEqual(
      openedUrls(world.profile).filter((url) => url.includes('auth.example')),
      ['https://auth.example/authorize?app=slack'],
    );
    const [connect] = await doubleRequests(world, { method: 'POST', path: '/app/composio/connect' });
    assert.deepEqual(jsonBody(connect), { platform: 'desktop', toolkit: 'slack' });

    await addRoutes(world, [{ method: 'GET', path: '/app/composio/toolkits', body: { ok: true, toolkits: AFTER } }]);
    const later = runDirect(world, ['quorvane://composio/connected?toolkit=Slack+%26+Co']);
    assert.equal((await waitForExit(later, WAIT_MS)).code, 0, later.output);
    await waitForToast(app.driver, 'Slack & Co connected successfully!');
    await waitForPage(app.driver, "return document.querySelectorAll('#sidebar-connected-apps .sidebar-connected-app').length === 4;", 'Slack in the sidebar');
    await waitForPage(app.driver, "return document.querySelector('.toolkit-card:nth-child(2)')?.classList.contains('connected');", 'the connected card');
  });

  it('shows an app with its accounts, and disconnects one after the confirmation', async () => {
    await click(app.driver, '.toolkit-card:nth-child(4)');
    await waitVisible(app.driver, '.app-detail-header');
    assert.equal(await textOf(app.driver, '.app-detail-header .panel-title'), 'Gmail');
    assert.deepEqual(
      await app.driver.executeScript(
        "return [...document.querySelectorAll('.app-account')].map((r) => [r.querySelector('.inbox-item-text').textContent, r.querySelector('.inbox-tag').textContent, r.querySelector('.inbox-tag').className]);",
      ),
      [
        ['me@example.com', 'active', 'inbox-tag done-tag'],
        ['ca-g2', 'expired ⟪U+2067⟫soon', 'inbox-tag'],
      ],
    );
    await screenshot(world, app.driver, 'connect-app-detail');
    await app.driver.executeScript("document.querySelectorAll('.app-account .btn-danger-sm')[1].click();");
    await waitVisible(app.driver, '#modal-confirm');
    assert.equal(await textOf(app.driver, '#modal-confirm-title'), 'Disconnect Gmail');
    assert.equal(await textOf(app.driver, '#modal-confirm-msg'), 'Are you sure you want to disconnect Gmail? Your agents will lose access to it.');
    await pressConfirm(app.driver);
    await waitForToast(app.driver, 'Gmail disconnected');
    const [disconnect] = await doubleRequests(world, { method: 'POST', path: '/app/composio/disconnect' });
    assert.deepEqual(jsonBody(disconnect), { connectedAccountId: 'ca-g2' });
    await waitVisible(app.driver, '#composio-toolkit-container');
  });

  it('a sign-out empties the connected apps, and the next browser sign-in loads its own', async () => {
    const sidebarCount = "return document.querySelectorAll('#sidebar-connected-apps .sidebar-connected-app').length;";
    await click(app.driver, '.app-header-right .header-btn:last-child');
    await waitVisible(app.driver, '#auth-screen');
    assert.equal(await app.driver.executeScript(sidebarCount), 0);

    await signInSecondAccount(world, app.driver);
    await waitForPage(app.driver, `return (() => { ${sidebarCount} })() === 4;`, "the new account's apps in the sidebar");
    const listing = (await doubleRequests(world, { method: 'GET', path: '/app/composio/toolkits' })).at(-1);
    assert.equal(listing.headers.authorization, `Bearer ${SECOND_ACCOUNT_TOKEN}`);
    await showPanel(app.driver, 'connectApps');
    await waitVisible(app.driver, '.toolkit-card');
    assert.deepEqual(await cardNames(app.driver), ['GitHub', 'Slack & <Co>', 'notion', 'Gmail']);
  });
});
