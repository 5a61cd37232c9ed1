// A browser sign-in on a machine where no browser can be started: the page
// offers the sign-in's address to open by hand and keeps waiting, and the
// link handed over by a later launch completes it. A sign-in address the
// page refuses is not offered.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import {
  addRoutes,
  baseRoutes,
  clickAt,
  click,
  doubleRequests,
  launchApp,
  makeProfile,
  openedUrls,
  runDirect,
  screenshot,
  secondAccountRoutes,
  startWorld,
  textOf,
  waitForClipboard,
  waitForExit,
  waitForPage,
  waitForStartup,
  waitVisible,
  isVisible,
  WAIT_MS,
} from '../harness/index.mjs';

// A profile whose desktop knows no program for web addresses: its own
// stand-in browser is taken out, and the shared data folders are seen
// without their application entries (each folder's other contents are
// linked in, so that everything else the window needs is still found).
function profileWithoutBrowser(world) {
  const profile = makeProfile(world.root, 'no-browser');
  fs.rmSync(path.join(profile.XDG_DATA_HOME, 'applications'), { recursive: true, force: true });
  fs.rmSync(path.join(profile.XDG_CONFIG_HOME, 'mimeapps.list'), { force: true });
  const shared = (process.env.XDG_DATA_DIRS || '/usr/local/share:/usr/share').split(':').filter(Boolean);
  const mirrors = shared.map((dir, index) => {
    const mirror = path.join(world.root, 'shared-data', String(index));
    fs.mkdirSync(mirror, { recursive: true });
    let entries = [];
    try {
      entries = fs.readdirSync(dir);
    } catch {
      // a folder named but absent
    }
    for (const entry of entries) {
      if (entry !== 'applications') fs.symlinkSync(path.join(dir, entry), path.join(mirror, entry));
    }
    return mirror;
  });
  return { profile, env: { XDG_DATA_DIRS: mirrors.join(':') } };
}

const CALLBACK = 'quorvane://auth/callback?code=c1&state=st-1&challenge_id=ch-1';
const startRoute = (connectUrl) => ({
  method: 'POST',
  path: '/app/auth/desktop/start',
  body: { ok: true, challenge_id: 'ch-1', state: 'st-1', connect_url: connectUrl },
});

describe('signing in without a browser', () => {
  let world;
  let app;
  let launch;

  before(async () => {
    world = await startWorld({ routes: (baseUrl) => baseRoutes(secondAccountRoutes(baseUrl)) });
    launch = profileWithoutBrowser(world);
    app = await launchApp(world, launch);
    assert.equal(await waitForStartup(app.driver), 'auth');
  });
  after(async () => {
    await app?.quit();
    await world?.stop();
  });

  it('a sign-in address the page refuses is a sign-in that did not start, and is not offered', async () => {
    await addRoutes(world, [startRoute('mailto:x@quorvane.test?attach=/etc/shadow')]);
    await click(app.driver, '#auth-submit');
    await waitForPage(app.driver, 'return document.getElementById("auth-error").textContent', 'the error');
    assert.match(await textOf(app.driver, '#auth-error'), /^Could not start browser login: ./);
    assert.equal(await textOf(app.driver, '#auth-status'), 'Login did not start. Please try again.');
    assert.equal(await isVisible(app.driver, '#auth-by-hand'), false);
  });

  it('says the browser could not be opened and offers the address to open by hand, selectable and copyable', async () => {
    const address = `${world.serviceUrl}/e2e-connect`;
    await addRoutes(world, [startRoute(address)]);
    await click(app.driver, '#auth-submit');
    await waitVisible(app.driver, '#auth-by-hand');
    assert.match(await textOf(app.driver, '#auth-error'), /^The browser could not be opened: ./);
    assert.equal(
      await textOf(app.driver, '#auth-status'),
      'Waiting for approval: open the address above in a browser, then return to desktop.',
    );
    const field = await app.driver.executeScript(
      `const field = document.getElementById('auth-by-hand-url');
       field.select();
       return { value: field.value, readOnly: field.readOnly, selected: field.selectionEnd - field.selectionStart };`,
    );
    assert.deepEqual(field, { value: address, readOnly: true, selected: address.length });
    await clickAt(world, app.driver, '#auth-by-hand-copy');
    await waitForClipboard(world, address);
    await screenshot(world, app.driver, 'sign-in-without-browser');
    assert.deepEqual(openedUrls(launch.profile), []);
  });

  it('the link handed over by a later launch completes the waiting sign-in', async () => {
    await waitForExit(runDirect(world, [CALLBACK], { env: world.env(launch.profile) }), WAIT_MS);
    await waitVisible(app.driver, '#app-screen');
    assert.equal((await doubleRequests(world, { path: '/app/auth/desktop/exchange' })).length, 1);
    const agents = await doubleRequests(world, { path: '/desktop/agents' });
    assert.equal(agents.at(-1).headers.authorization, 'Bearer tok-b');
  });
});
