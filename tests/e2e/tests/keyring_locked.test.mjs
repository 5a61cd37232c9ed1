// The saved sign-in follows the account in use, with the keyring's
// collection locked under the running page (as a screen lock leaves it) and
// its unlock prompt answered or dismissed by a stand-in for the user. When
// the keyring could not be emptied or written, the page says so and what
// the next start may open; the next start then opens just that.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import {
  addRoutes,
  baseRoutes,
  click,
  doubleRequests,
  E2E_SESSION,
  invoke,
  KEYRING_PASSWORD,
  keyringLocked,
  launchApp,
  lockKeyring,
  recordToasts,
  releaseHeld,
  reloadPage,
  runDirect,
  screenshot,
  secondAccountRoutes,
  SECOND_ACCOUNT_TOKEN,
  startWorld,
  storeSession,
  toasts,
  toastShownWhole,
  waitForExit,
  waitForPage,
  waitForStartup,
  waitForToast,
  waitUntil,
  waitVisible,
  WAIT_MS,
} from '../harness/index.mjs';

const AGENTS = '/desktop/agents';
const LOCKED = 'Secure session storage (the system keyring) is locked and was not unlocked.';
const A = E2E_SESSION.user.email;
const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

const readSession = (driver) => invoke(driver, 'read_protected_session', {});
const signOut = (driver) => click(driver, '.app-header-right .header-btn:last-child');

// The two ways a keyring is locked under the running page: its collection
// locked over the bus (a screen lock), and its daemon started again without
// the login password (after a crash), whose collection, locked since it was
// loaded, lists none of its items.
const LOCKS = [
  ['locked over the bus', 'lock-call', (world) => lockKeyring(world)],
  ['locked since its daemon started again', 'restarted', (world) => world.restartKeyring()],
];

// The account the page is signed in as, by the credential its last agents
// request carried.
async function lastAgentsBearer(world) {
  const asked = await doubleRequests(world, { path: AGENTS });
  return asked.at(-1)?.headers.authorization;
}

describe('a locked keyring at sign-out and at a sign-in over another account', () => {
  let world;
  let app;

  before(async () => {
    world = await startWorld({ routes: (baseUrl) => baseRoutes(secondAccountRoutes(baseUrl)), keyringPrompts: true });
    app = await launchApp(world);
    await waitForStartup(app.driver);
  });
  after(async () => {
    await app?.quit();
    await world?.stop();
  });

  // The start each case needs: A stored, and the page restarted into A's
  // main screen with the keyring unlocked.
  async function startSignedInAsA() {
    const { driver } = app;
    await addRoutes(world, { method: 'GET', path: AGENTS, body: { ok: true, agents: [] } });
    await storeSession(driver, E2E_SESSION);
    await reloadPage(driver);
    assert.equal(await waitForStartup(driver), 'app');
    await recordToasts(driver);
  }

  for (const [how, shot, lock] of LOCKS) {
    it(`a sign-out whose unlock prompt is dismissed says the saved sign-in stays, and it does (${how})`, async () => {
      const { driver } = app;
      await startSignedInAsA();
      await lock(world);
      world.prompter.dismiss();

      await signOut(driver);
      await waitVisible(driver, '#auth-screen');
      const said = await waitForToast(
        driver,
        `Your saved sign-in could not be removed: ${LOCKED} The next start may sign you in as ${A} again.`,
        { kind: 'error' },
      );
      assert.equal(await toastShownWhole(driver, said.text), true, 'the toast shows all of its text');
      await world.prompter.waitAnswered();
      await screenshot(world, driver, `keyring-locked-sign-out-${shot}`);

      // Unlocked at the next prompt, the keyring shows what the toast said:
      // A's sign-in is still there.
      world.prompter.answer(KEYRING_PASSWORD);
      const stored = await readSession(driver);
      await world.prompter.waitAnswered();
      assert.deepEqual(stored.value, E2E_SESSION);
    });
  }

  it('a sign-in over another account whose unlock prompts are dismissed lasts until the app closes; the next start opens the earlier account, as said', async () => {
    const { driver } = app;
    await storeSession(driver, E2E_SESSION);
    // A's agents answer only when the test says so: the start-up watchdog
    // shows the sign-in screen, where the browser sign-in of B starts.
    await addRoutes(world, { method: 'GET', path: AGENTS, body: { ok: true, agents: [] }, hold: 'a-restore' });
    await reloadPage(driver);
    assert.equal(await waitForStartup(driver), 'auth');
    await recordToasts(driver);
    await click(driver, '#auth-submit');
    await waitForPage(driver, 'return document.getElementById("auth-status").textContent.startsWith("Browser opened")', 'the sign-in');
    await addRoutes(world, { method: 'GET', path: AGENTS, body: { ok: true, agents: [] } });
    await releaseHeld(world, 'a-restore');
    await waitVisible(driver, '#app-screen');
    assert.equal(await lastAgentsBearer(world), `Bearer ${E2E_SESSION.accessToken}`);

    // The keyring locks; both of its prompts (B's write, then the removal
    // of A's entry) are dismissed.
    await lockKeyring(world);
    world.prompter.dismiss();
    world.prompter.dismiss();
    await waitForExit(runDirect(world, ['quorvane://auth/callback?code=c1&state=st-1&challenge_id=ch-1']), WAIT_MS);
    await waitUntil(async () => (await lastAgentsBearer(world)) === `Bearer ${SECOND_ACCOUNT_TOKEN}`, "B's agents request");
    await waitVisible(driver, '#app-screen');
    const said = await waitForToast(
      driver,
      new RegExp(
        `^${escaped(`Your sign-in could not be saved: ${LOCKED} It lasts until the app closes.`)}` +
          `${escaped(` The earlier saved sign-in could not be removed either: The next start may sign you in as ${A} again.`)}$`,
      ),
      { kind: 'error' },
    );
    assert.equal(await toastShownWhole(driver, said.text), true, 'the toast shows all of its text');
    await world.prompter.waitAnswered();
    await screenshot(world, driver, 'keyring-locked-sign-in-over-account');
    // B is the account in use all the same.
    assert.equal((await invoke(driver, 'list_team_agents', {})).ok, true);
    assert.equal(await lastAgentsBearer(world), `Bearer ${SECOND_ACCOUNT_TOKEN}`);

    // The next start, with the keyring unlocked at its prompt, opens as A,
    // as the toast said, and never silently as B.
    world.prompter.answer(KEYRING_PASSWORD);
    await reloadPage(driver);
    assert.equal(await waitForStartup(driver), 'app');
    await world.prompter.waitAnswered();
    assert.equal(await lastAgentsBearer(world), `Bearer ${E2E_SESSION.accessToken}`);
    assert.deepEqual((await readSession(driver)).value, E2E_SESSION);
  });

  for (const [how, , lock] of LOCKS) {
    it(`a sign-out whose unlock prompt is answered removes the saved sign-in: the next start shows the sign-in screen (${how})`, async () => {
      const { driver } = app;
      await startSignedInAsA();
      await lock(world);
      world.prompter.answer(KEYRING_PASSWORD);

      await signOut(driver);
      await waitVisible(driver, '#auth-screen');
      await world.prompter.waitAnswered();
      assert.equal(await keyringLocked(world), false);
      // Keyring work runs in the order issued: this read comes after the removal.
      assert.equal((await readSession(driver)).value, null);
      assert.deepEqual((await toasts(driver)).filter((t) => t.kind === 'error'), []);

      await reloadPage(driver);
      assert.equal(await waitForStartup(driver), 'auth');
    });
  }
});
