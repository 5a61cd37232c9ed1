// The settings and keyboard-shortcuts panels in the real window, and the
// confirmed sign-out from settings.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  baseRoutes,
  click,
  doubleRequests,
  invoke,
  markedPanel,
  openedUrls,
  pressConfirm,
  screenshot,
  signedInWorld,
  textOf,
  waitForPage,
  waitHidden,
  waitUntil,
  waitVisible,
  waitForToast,
} from '../harness/index.mjs';

const ROWS = `return [...document.querySelectorAll('#main-content .settings-row')].map((row) =>
  [row.querySelector('.settings-label').textContent.trim(), row.querySelector('.settings-value').textContent.trim()]);`;

const storedPrefs = (driver) =>
  driver.executeScript('return JSON.parse(localStorage.getItem("qv_desktop_notif_prefs_v1"))');

describe('settings and shortcuts', () => {
  const { world, app } = signedInWorld({ routes: baseRoutes() });

  it('the header button shows who is signed in and what the application knows, without Windows rows', async () => {
    await click(app.driver, '.app-header-right .header-btn:first-child');
    await waitVisible(app.driver, '#main-content .settings-card');
    await waitForPage(app.driver, 'return document.getElementById("notif-permission-status")?.textContent', 'the permission label');
    const info = (await invoke(app.driver, 'get_app_info', {})).value;
    assert.deepEqual(await app.driver.executeScript(ROWS), [
      ['Connected as', 'e2e@quorvane.test'],
      ['App version', `v${info.version}`],
      ['Platform', `linux ${info.arch}`],
      ['Agent backend', world.serviceUrl],
      ['Inbox items', '0 total'],
      ['Dashboard', 'app.quorvane.io →'],
      ['Desktop notifications', 'Allowed'],
      ['In-app toasts', 'Enabled'],
      ['Notify on new inbox items', 'Enabled'],
      ['Notify on completed inbox items', 'Enabled'],
      ['Notify on upload results', 'Enabled'],
    ]);
    const headings = await app.driver.executeScript('return [...document.querySelectorAll("#main-content h2")].map((h) => h.textContent)');
    assert.deepEqual(headings, ['Notifications']);
    // The header button draws the panel without making it the current one.
    assert.equal(await markedPanel(app.driver), 'agents');
    await screenshot(world, app.driver, 'settings');
  });

  it('the preferences are stored as they are changed; desktop notifications need no request on Linux', async () => {
    await click(app.driver, 'input[data-notif-pref="desktopEnabled"]');
    await waitForToast(app.driver, 'Desktop notifications enabled');
    assert.equal((await storedPrefs(app.driver)).desktopEnabled, true);
    await click(app.driver, 'input[data-notif-pref="inAppToasts"]');
    assert.deepEqual(await storedPrefs(app.driver), {
      desktopEnabled: true,
      inAppToasts: false,
      inboxNew: true,
      inboxCompleted: true,
      uploadResults: true,
    });
    await click(app.driver, 'input[data-notif-pref="desktopEnabled"]');
    assert.equal((await storedPrefs(app.driver)).desktopEnabled, false);
  });

  it('the dashboard link opens the web application in the browser', async () => {
    await click(app.driver, '[data-settings-dashboard]');
    await waitUntil(() => openedUrls(world.profile).includes('https://app.quorvane.io'), 'the dashboard link');
  });

  it('the shortcuts panel lists the shortcuts', async () => {
    await click(app.driver, '.sidebar-item[data-panel="shortcuts"]');
    await waitVisible(app.driver, '#main-content .shortcuts-table');
    const rows = await app.driver.executeScript(
      'return [...document.querySelectorAll(".shortcuts-table tbody tr")].map((tr) => [...tr.cells].map((c) => c.textContent))',
    );
    assert.deepEqual(rows, [
      ['Quick invoke agent', '⌘⇧C  (global — works anywhere on screen)'],
      ['Send quick task', 'Enter in Quick Task input'],
      ['Focus agents', '⌘2'],
      ['My files', '⌘1'],
      ['Upload file', '⌘O'],
      ['Settings', '⌘,'],
    ]);
    await screenshot(world, app.driver, 'shortcuts');
  });

  it('sign-out from settings asks first: Cancel keeps the session, Confirm ends it', async () => {
    await click(app.driver, '.app-header-right .header-btn:first-child');
    await waitVisible(app.driver, '[data-settings-signout]');
    await click(app.driver, '[data-settings-signout]');
    await waitVisible(app.driver, '#modal-confirm');
    assert.equal(await textOf(app.driver, '#modal-confirm-title'), 'Sign Out?');
    assert.equal(await textOf(app.driver, '#modal-confirm-msg'), 'Are you sure you want to sign out?');
    await click(app.driver, '#modal-confirm .btn-secondary');
    await waitHidden(app.driver, '#modal-confirm');
    assert.equal((await doubleRequests(world, { path: '/app/auth/desktop/logout' })).length, 0);
    assert.notEqual((await invoke(app.driver, 'read_protected_session', {})).value, null);

    await click(app.driver, '[data-settings-signout]');
    await waitVisible(app.driver, '#modal-confirm');
    await pressConfirm(app.driver);
    await waitVisible(app.driver, '#auth-screen');
    assert.equal((await doubleRequests(world, { path: '/app/auth/desktop/logout' })).length, 1);
    assert.equal((await invoke(app.driver, 'read_protected_session', {})).value, null);
  });
});
