// A launch that starts signed in: the session is put in the protected store
// and the page reloaded, so start-up restores it as after a restart.
import { invoke } from './page.mjs';
import { launchApp, WAIT_MS } from './app.mjs';
import { E2E_SESSION } from './routes.mjs';
import { waitForPage, waitVisible } from './screens.mjs';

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
  await driver.wait(async () => {
    try {
      return await driver.executeScript('return document.readyState === "complete" && !window.__qvReloading');
    } catch (error) {
      if (error.name === 'NoSuchFrameError') return false;
      throw error;
    }
  }, WAIT_MS);
}

export async function launchSignedIn(world, options = {}) {
  const app = await launchApp(world, options);
  try {
    await waitForStartup(app.driver);
    await storeSession(app.driver, options.session);
    await reloadPage(app.driver);
    await waitVisible(app.driver, '#app-screen');
    return app;
  } catch (error) {
    await app.quit();
    throw error;
  }
}
