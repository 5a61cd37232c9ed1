// A browser sign-in that completes over another account: the old account's
// screen gives way while it completes, a sign-out during it wins at whatever
// step the sign-in has reached, and work held for the old account is asked
// about under the new one.
import { vi } from 'vitest';

import { deferred } from './bridge-stand-in.js';
import { answeringBridge, CALLBACK, freshPageEachCase, SIGN_IN_OVER_STORED, STORED } from './session-stand-in.js';

let calls;
function standInBridge(answers) {
  calls = answeringBridge(SIGN_IN_OVER_STORED, answers);
}

const shown = (id) => document.getElementById(id).style.display;
const screens = () => ({ app: shown('app-screen'), auth: shown('auth-screen') });

freshPageEachCase();

async function page() {
  return {
    ...(await import('../../ui/src/session/startup.js')),
    ...(await import('../../ui/src/session/signin.js')),
    ...(await import('../../ui/src/core/state.js')),
    ...(await import('../../ui/src/panels/uploads.js')),
  };
}

// The stored account restores slowly: the watchdog shows the sign-in screen,
// the user starts a browser sign-in, then the stored account's main screen
// shows (unless `restoreShows` is false).
async function storedAccountThenBrowser(modules, keyring, restoreShows = true) {
  modules.startPage();
  await vi.advanceTimersByTimeAsync(5000);
  expect(shown('auth-screen')).toBe('flex');
  await modules.startBrowserAuth();
  keyring.resolve(STORED);
  await vi.advanceTimersByTimeAsync(100);
  expect(modules.uiState.user).toBe('old@example.test');
  if (restoreShows) expect(screens()).toEqual({ app: 'block', auth: 'none' });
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
