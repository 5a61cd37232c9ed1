// A browser sign-in that completes over another account: the old account's
// screen gives way while it completes, a sign-out during it wins at whatever
// step the sign-in has reached, and work held for the old account is asked
// about under the new one.
import { vi } from 'vitest';

import { deferred } from './bridge-stand-in.js';
import {
  answeringBridge,
  authTexts,
  CALLBACK,
  freshPageEachCase,
  screens,
  SIGN_IN_OVER_STORED,
  STORED,
  storedAccountThenBrowser,
  toasts,
} from './session-stand-in.js';

let calls;
function standInBridge(answers) {
  calls = answeringBridge(SIGN_IN_OVER_STORED, answers);
}


freshPageEachCase();

async function page() {
  return {
    ...(await import('../../ui/src/session/startup.js')),
    ...(await import('../../ui/src/session/signin.js')),
    ...(await import('../../ui/src/core/state.js')),
    ...(await import('../../ui/src/panels/uploads.js')),
  };
}

// The nth call of a command is held until the test answers it.
const holdNth = (wanted, held) => (n) => (n === wanted ? held.promise : []);

describe('another account signs in over the one on screen', () => {
  test('the old screen gives way to "Completing login…" until the new account shows', async () => {
    const keyring = deferred();
    const agents = deferred();
    standInBridge({ read_protected_session: () => keyring.promise, list_team_agents: holdNth(2, agents) });
    const modules = await page();
    await storedAccountThenBrowser(modules, keyring);

    modules.handleAuthCallback(CALLBACK);
    await vi.advanceTimersByTimeAsync(100);
    expect(screens()).toEqual({ app: 'none', auth: 'flex' });
    expect(document.getElementById('auth-status').textContent).toBe('Completing login…');
    expect(document.getElementById('auth-error').textContent).toBe('');

    agents.resolve([]);
    await vi.advanceTimersByTimeAsync(100);
    expect(screens()).toEqual({ app: 'block', auth: 'none' });
    expect(modules.uiState.user).toBe('new@example.test');
  }, 60_000);

  // Each case holds one step of the new account's sign-in after its code
  // exchange; a sign-out comes while it is held, then the step answers.
  test.each([
    ['the new session is stored', 'write_protected_session', 1],
    ['the new account\'s agents load', 'list_team_agents', 2],
    ['the new account\'s inbox loads', 'list_inbox_items', 2],
    ['the watched folders are read', 'get_watched_folders', 2],
  ])('a sign-out while %s wins: the page ends signed out', async (_, command, nth) => {
    const keyring = deferred();
    const held = deferred();
    standInBridge({ read_protected_session: () => keyring.promise, [command]: holdNth(nth, held) });
    const modules = await page();
    await storedAccountThenBrowser(modules, keyring);

    modules.handleAuthCallback(CALLBACK);
    await vi.advanceTimersByTimeAsync(100);
    expect(calls.filter((c) => c.name === command)).toHaveLength(nth);
    await modules.handleSignOut();
    expect(calls.filter((c) => c.name === 'desktop_auth_logout').map((c) => c.args.refreshToken)).toEqual(['new-refresh']);
    expect(calls.at(-1).name).toBe('clear_session');
    const signedOutAt = calls.length;

    held.resolve([]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(screens()).toEqual({ app: 'none', auth: 'flex' });
    const { uiState } = modules;
    expect([uiState.token, uiState.refreshToken, uiState.user]).toEqual([null, null, null]);
    expect([uiState.inboxPollTimer, uiState.desktopNotifPollTimer]).toEqual([null, null]);
    // Nothing of the abandoned sign-in goes on, and it reports no failure.
    expect(calls.slice(signedOutAt)).toEqual([]);
    expect(document.getElementById('auth-error').textContent).toBe('');
  }, 60_000);
});

describe('an upload named during start-up, when a sign-in takes over the restore', () => {
  test('is asked about under the account that signs in', async () => {
    document.body.insertAdjacentHTML(
      'beforeend',
      '<ul id="modal-confirm-list" hidden></ul><p id="modal-confirm-note" hidden></p>',
    );
    const keyring = deferred();
    const inbox = deferred();
    // The restore proves its session, but its main screen waits for the inbox.
    standInBridge({ read_protected_session: () => keyring.promise, list_inbox_items: holdNth(1, inbox) });
    const modules = await page();
    modules.startPage();
    modules.handleCliUploadEvent(['/home/user/report.pdf']);
    await vi.advanceTimersByTimeAsync(5000);
    await modules.startBrowserAuth();
    keyring.resolve(STORED);
    await vi.advanceTimersByTimeAsync(100);
    expect(screens()).toEqual({ app: 'none', auth: 'flex' });
    expect(calls.filter((c) => c.name === 'list_inbox_items')).toHaveLength(1);

    await modules.handleAuthCallback(CALLBACK);
    await vi.advanceTimersByTimeAsync(100);
    expect(modules.uiState.user).toBe('new@example.test');
    expect(screens()).toEqual({ app: 'block', auth: 'none' });
    expect(document.getElementById('modal-confirm').classList.contains('hidden')).toBe(false);
    expect(document.getElementById('modal-confirm-title').textContent).toBe('Upload 1 file to StowBay?');
    expect(document.getElementById('modal-confirm-list').textContent).toContain('report.pdf');

    // The overtaken restore, answered at last, shows and asks nothing more.
    inbox.resolve([]);
    await vi.advanceTimersByTimeAsync(100);
    expect(calls.filter((c) => c.name === 'upload_to_stowbay')).toEqual([]);
    expect(modules.uiState.user).toBe('new@example.test');
  }, 60_000);
});

describe('a sign-in of another account that fails while the first account shows', () => {
  // The exchange fails however it fails: an error from the native side, or
  // a reply that gives no session.
  test.each([
    ['the exchange fails', () => Promise.reject('API error: HTTP 500'), 'Login failed: API error: HTTP 500. '],
    ['the reply says it failed', { ok: false }, 'Login failed: the service did not accept the sign-in. '],
    ['the reply has no access token', { ok: true, access_token: '', refresh_token: 'r' }, 'Login failed: the service gave no access token. '],
  ])('%s: said on that account\'s screen, and the hidden sign-in screen keeps nothing of it', async (_, exchange, said) => {
    const keyring = deferred();
    standInBridge({ read_protected_session: () => keyring.promise, desktop_auth_exchange: exchange });
    const modules = await page();
    await storedAccountThenBrowser(modules, keyring);
    const idle = authTexts();

    await modules.handleAuthCallback(CALLBACK);
    await vi.advanceTimersByTimeAsync(100);
    expect(screens()).toEqual({ app: 'block', auth: 'none' });
    expect(toasts()).toEqual([`${said}You are still signed in as old@example.test.`]);
    expect([modules.uiState.token, modules.uiState.user]).toEqual(['stored-token', 'old@example.test']);
    expect(authTexts()).toEqual(idle);
    expect(calls.filter((c) => c.name === 'write_protected_session')).toEqual([]);

    // Signing out shows a sign-in screen with no old failure on it, and the
    // toast that said who is signed in goes.
    await modules.handleSignOut();
    expect(authTexts()).toEqual({ status: modules.authStatusIdle, error: '' });
    expect(toasts()).toEqual([]);
  }, 60_000);
});

describe("while another account's code exchange is on its way", () => {
  const question = () =>
    document.getElementById('modal-confirm').classList.contains('hidden')
      ? null
      : document.getElementById('modal-confirm-title').textContent;

  // A file named then is asked about under the account the exchange ends on:
  // the new one when it succeeds, the one on screen when it fails.
  test.each([
    ['succeeds', (exchange) => exchange.resolve(SIGN_IN_OVER_STORED.desktop_auth_exchange), 'new@example.test'],
    ['fails', (exchange) => exchange.reject('Network error: error sending request'), 'old@example.test'],
  ])('a file named while the exchange runs is asked about once it %s, never over the old screen', async (_, answer, user) => {
    document.body.insertAdjacentHTML('beforeend', '<ul id="modal-confirm-list" hidden></ul><p id="modal-confirm-note" hidden></p>');
    const keyring = deferred();
    const exchange = deferred();
    standInBridge({ read_protected_session: () => keyring.promise, desktop_auth_exchange: () => exchange.promise });
    const modules = await page();
    await storedAccountThenBrowser(modules, keyring);

    const signingIn = modules.handleAuthCallback(CALLBACK);
    await vi.advanceTimersByTimeAsync(0);
    modules.handleCliUploadEvent(['/home/user/report.pdf']);
    await vi.advanceTimersByTimeAsync(100);
    expect(question()).toBeNull();

    answer(exchange);
    await signingIn;
    await vi.advanceTimersByTimeAsync(100);
    expect([modules.uiState.user, screens()]).toEqual([user, { app: 'block', auth: 'none' }]);
    expect(question()).toBe('Upload 1 file to StowBay?');
    expect(document.getElementById('modal-confirm-list').textContent).toContain('report.pdf');
  }, 60_000);

  test('a sign-out shows a sign-in screen that says the approved sign-in still completes', async () => {
    const keyring = deferred();
    const exchange = deferred();
    standInBridge({ read_protected_session: () => keyring.promise, desktop_auth_exchange: () => exchange.promise });
    const modules = await page();
    await storedAccountThenBrowser(modules, keyring);

    const signingIn = modules.handleAuthCallback(CALLBACK);
    await vi.advanceTimersByTimeAsync(0);
    await modules.handleSignOut();
    expect(screens()).toEqual({ app: 'none', auth: 'flex' });
    expect(authTexts()).toEqual({ status: modules.authStatusSignedOutCompleting, error: '' });

    exchange.resolve(SIGN_IN_OVER_STORED.desktop_auth_exchange);
    await signingIn;
    await vi.advanceTimersByTimeAsync(100);
    expect([modules.uiState.user, screens()]).toEqual(['new@example.test', { app: 'block', auth: 'none' }]);
  }, 60_000);
});

test("an account change leaves nothing of the old account's panel to fade out under the new one", async () => {
  const keyring = deferred();
  standInBridge({
    read_protected_session: () => keyring.promise,
    list_inbox_items: (n) => (n === 1 ? [{ id: 'old-item', status: 'pending', selected_text: 'Invoice for the old account' }] : []),
  });
  const modules = await page();
  const { switchPanel, panelFadeDelayMs } = await import('../../ui/src/core/panels.js');
  await storedAccountThenBrowser(modules, keyring);
  switchPanel('inbox');
  await vi.advanceTimersByTimeAsync(panelFadeDelayMs);
  const main = document.getElementById('main-content');
  expect(main.textContent).toContain('Invoice for the old account');

  await modules.handleAuthCallback(CALLBACK);
  // The new account's screen shows; its panel is not drawn yet.
  expect([modules.uiState.user, screens().app]).toEqual(['new@example.test', 'block']);
  expect(main.textContent).not.toContain('Invoice for the old account');
}, 60_000);
