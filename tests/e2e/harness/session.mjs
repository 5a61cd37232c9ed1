// Launches that start signed in: the session is put in the protected store
// and the page reloaded, so start-up restores it as after a restart.
import { after, before, beforeEach } from 'node:test';

import { launchApp, runDirect } from './app.mjs';
import { invoke } from './page.mjs';
import { waitForExit } from './processes.mjs';
import { clearDoubleRequests, E2E_SESSION } from './routes.mjs';
import { click, waitForPage, waitVisible } from './screens.mjs';
import { recordToasts } from './toasts.mjs';
import { waitUntil, WAIT_MS } from './wait.mjs';
import { startWorld } from './world.mjs';

// Waits until start-up has shown one of its two screens; returns which.
export async function waitForStartup(driver, timeoutMs = WAIT_MS) {
  return waitForPage(
    driver,
    `const shown = (id) => { const el = document.getElementById(id); return el && getComputedStyle(el).display !== 'none'; };
     return shown('app-screen') ? 'app' : shown('auth-screen') ? 'auth' : null;`,
    'start-up',
    timeoutMs,
  );
}

export async function storeSession(driver, session = E2E_SESSION) {
  const reply = await invoke(driver, 'write_protected_session', { session });
  if (!reply.ok) throw new Error(`write_protected_session failed: ${reply.error}`);
}

// The reload is started after the script has answered: a reload inside the
// script can unload the page before WebDriver has its reply. While the old
// page goes away a script may find no page to run in; that only means "not
// yet".
export async function reloadPage(driver) {
  await driver.executeScript('window.__qvReloading = true; setTimeout(() => location.reload(), 0);');
  await waitUntil(async () => {
    try {
      return await driver.executeScript('return document.readyState === "complete" && !window.__qvReloading');
    } catch (error) {
      if (error.name === 'NoSuchFrameError') return false;
      throw error;
    }
  }, 'the reloaded page');
}

// Stores `session` in the world's keyring through a launch of its own that
// then ends: every later launch of the world's profile starts signed in, as
// after a restart.
export async function signInForLaterLaunches(world, session = E2E_SESSION) {
  const app = await launchApp(world);
  try {
    await waitForStartup(app.driver);
    await storeSession(app.driver, session);
  } finally {
    await app.quit();
  }
}

// A launch (options as launchApp's) whose page shows the signed-in screen
// with `session` restored, the notification preferences `notifPrefs` and
// the files page size `pageSize` (local storage) when given, and records
// its toasts (toasts.mjs).
export async function launchSignedIn(world, { session = E2E_SESSION, notifPrefs, pageSize, ...launch } = {}) {
  const app = await launchApp(world, launch);
  try {
    await waitForStartup(app.driver);
    await storeSession(app.driver, session);
    await app.driver.executeScript(
      `const [prefs, size] = arguments;
       if (prefs) localStorage.setItem('qv_desktop_notif_prefs_v1', JSON.stringify(prefs));
       if (size) localStorage.setItem('stowbayPageSize', size);`,
      notifPrefs ?? null,
      pageSize ?? null,
    );
    await reloadPage(app.driver);
    await waitVisible(app.driver, '#app-screen');
    await recordToasts(app.driver);
    return app;
  } catch (error) {
    await app.quit();
    throw error;
  }
}

// A test file's world (startWorld's options), started before its tests and
// stopped after them. The object is returned at once and filled by the
// set-up, so the file names it in its body and uses it in its tests.
export function worldForFile(worldOptions) {
  const world = {};
  before(async () => {
    Object.assign(world, await startWorld(worldOptions));
  });
  after(async () => {
    await world.stop?.();
  });
  return world;
}

// The set-up most test files share: a world (startWorld's options) with the
// application launched signed in into it (launchSignedIn's options) before
// the file's tests, both ended after them. `prepare(world)` runs between the
// two (files the launch needs, a notification server); `ready(app, world)`
// after the launch (what every test of the file starts from, such as a
// panel shown); with `freshRequests` each test starts with no request of
// the service double recorded. Returns { world, app, driver }: `world` and
// `app` at once, filled by the set-up as worldForFile's world is, so
// `const { world, app } = signedInWorld(…)` works in a file's body;
// `driver` (app.driver) once the set-up ran.
export function signedInWorld(worldOptions, { prepare, ready, freshRequests, ...launch } = {}) {
  const ctx = { world: {}, app: {} };
  before(async () => {
    Object.assign(ctx.world, await startWorld(worldOptions));
    await prepare?.(ctx.world);
    Object.assign(ctx.app, await launchSignedIn(ctx.world, launch));
    ctx.driver = ctx.app.driver;
    await ready?.(ctx.app, ctx.world);
  });
  if (freshRequests) beforeEach(() => clearDoubleRequests(ctx.world));
  after(async () => {
    await ctx.app.quit?.();
    await ctx.world.stop?.();
  });
  return ctx;
}

// A second account, signed in through the browser from the sign-in screen:
// the service double's answers for it (to add to a world's routes), and the
// sign-in itself, completed by the link the browser would hand over.
export const SECOND_ACCOUNT_TOKEN = 'tok-b';

export const secondAccountRoutes = (baseUrl) => [
  { method: 'POST', path: '/app/auth/desktop/start', body: { ok: true, challenge_id: 'ch-1', state: 'st-1', connect_url: `${baseUrl}/e2e-connect` } },
  {
    method: 'POST',
    path: '/app/auth/desktop/exchange',
    body: { ok: true, access_token: SECOND_ACCOUNT_TOKEN, refresh_token: 'tok-rb', user: { email: 'b@quorvane.test' } },
  },
];

export async function signInSecondAccount(world, driver) {
  await click(driver, '#auth-submit');
  await waitForPage(driver, 'return document.getElementById("auth-status").textContent.startsWith("Browser opened")', 'the sign-in');
  await waitForExit(runDirect(world, ['quorvane://auth/callback?code=c1&state=st-1&challenge_id=ch-1']), WAIT_MS);
  await waitVisible(driver, '#app-screen');
}
