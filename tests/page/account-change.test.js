// A browser sign-in and the restore of the stored session meet: a restore
// overtaken by the sign-in at any of its steps changes nothing from then on,
// and a sign-in that completes over an account in use lets that account go
// through the sign-out hooks first.
import { vi } from 'vitest';

import { deferred } from './bridge-stand-in.js';
import { answeringBridge, CALLBACK, freshPageEachCase, SIGN_IN_OVER_STORED, STORED } from './session-stand-in.js';

// Every command answers at once unless the case holds one of its calls.
let calls;
function standInBridge(answers) {
  calls = answeringBridge(SIGN_IN_OVER_STORED, answers);
}

const shown = (id) => document.getElementById(id).style.display;

// The page's modules, imported afresh for each case, with a sign-out hook
// that records the credential it finds.
const page = freshPageEachCase([
  'session/startup.js',
  'session/signin.js',
  'core/state.js',
  'core/late-replies.js',
  'tasks/store.js',
  'core/panels.js',
  'core/lifecycle.js',
]);
beforeEach(() => {
  const modules = page();
  modules.hooksSaw = [];
  modules.onSignOut(() => modules.hooksSaw.push(modules.uiState.token));
});

describe('a restore that a sign-in overtakes', () => {
  // Each case holds one step of the restore until the sign-in has completed,
  // then answers it (`late`): the restore must stop right there.
  const refreshFails = { list_team_agents: (n) => (n === 1 ? Promise.reject('not_authenticated') : []) };
  const nth = (wanted, late, otherwise = null) => (n) => (n === wanted ? late.promise : otherwise);
  const REFRESHED = { access_token: 'refreshed-token', refresh_token: 'refreshed-refresh' };
  test.each([
    ['the keyring answers with the session', (late) => ({ read_protected_session: () => late.promise }), (late) => late.resolve(STORED)],
    ['the keyring fails', (late) => ({ read_protected_session: () => late.promise }), (late) => late.reject('keyring locked')],
    ['the stored credential is handed over', (late) => ({ save_session: nth(1, late) }), (late) => late.resolve(null)],
    ['handing the stored credential over fails', (late) => ({ save_session: nth(1, late) }), (late) => late.reject('no')],
    ['the agents answer', (late) => ({ list_team_agents: nth(1, late, []) }), (late) => late.resolve([{ id: 'a' }])],
    ['the agents fail', (late) => ({ list_team_agents: nth(1, late, []) }), (late) => late.reject('not_authenticated')],
    ['the refresh answers', (late) => ({ ...refreshFails, desktop_auth_refresh: () => late.promise }), (late) => late.resolve(REFRESHED)],
    ['the refresh fails', (late) => ({ ...refreshFails, desktop_auth_refresh: () => late.promise }), (late) => late.reject('expired')],
    ['the refreshed credential is handed over', (late) => ({ ...refreshFails, save_session: nth(2, late) }), (late) => late.resolve(null)],
    [
      'the agents answer the refreshed session',
      (late) => ({ list_team_agents: (n) => (n === 1 ? Promise.reject('not_authenticated') : n === 2 ? late.promise : []) }),
      (late) => late.resolve([{ id: 'a' }]),
    ],
  ])('%s after the sign-in: nothing changes and nothing more is asked', async (_, holds, answer) => {
    const late = deferred();
    standInBridge(holds(late));
    const { startPage, startBrowserAuth, handleAuthCallback, uiState, hooksSaw } = page();

    startPage();
    await vi.advanceTimersByTimeAsync(0);
    await startBrowserAuth();
    await handleAuthCallback(CALLBACK);
    await vi.advanceTimersByTimeAsync(100);
    expect(shown('app-screen')).toBe('block');
    // The restore had not made its account the one in use.
    expect(hooksSaw).toEqual([]);
    const signedInAt = calls.length;

    answer(late);
    await vi.advanceTimersByTimeAsync(100);
    expect([shown('app-screen'), shown('auth-screen')]).toEqual(['block', 'none']);
    expect([uiState.token, uiState.refreshToken, uiState.user]).toEqual(['new-token', 'new-refresh', 'new@example.test']);
    expect([uiState.inboxPollTimer, uiState.desktopNotifPollTimer]).not.toContain(null);
    // The exchange gave the native side the signed-in credential; from then
    // on the restore at most gives that one back.
    const afterwards = calls.slice(signedInAt);
    expect(afterwards.filter((c) => !(c.name === 'save_session' && c.args.token === 'new-token'))).toEqual([]);
  });
});

describe('a sign-in that completes while another account is in use', () => {
  test('lets the restored account go through the sign-out hooks before the new one is set', async () => {
    const keyring = deferred();
    standInBridge({ read_protected_session: () => keyring.promise });
    const { startPage, startBrowserAuth, handleAuthCallback, uiState, sameAccount, tasksState, hooksSaw } = page();

    // The keyring is slow: the watchdog shows the sign-in screen, the user
    // starts a browser sign-in, then the stored session restores.
    startPage();
    await vi.advanceTimersByTimeAsync(5000);
    expect(shown('auth-screen')).toBe('flex');
    await startBrowserAuth();
    keyring.resolve(STORED);
    await vi.advanceTimersByTimeAsync(100);
    expect([shown('app-screen'), uiState.user]).toEqual(['block', 'old@example.test']);

    // The first account's work and what the tasks board knows of its people.
    const firstAccountWork = sameAccount();
    Object.assign(tasksState, { metaLoaded: true, meta: { ...tasksState.meta, members: [{ email: 'old-colleague@example.test' }] } });

    await handleAuthCallback(CALLBACK);
    await vi.advanceTimersByTimeAsync(100);
    expect(hooksSaw).toEqual([null]);
    expect(firstAccountWork()).toBe(false);
    expect([tasksState.metaLoaded, tasksState.meta.members]).toEqual([false, []]);
    expect([uiState.token, uiState.user, shown('app-screen')]).toEqual(['new-token', 'new@example.test', 'block']);
    expect([uiState.inboxPollTimer, uiState.desktopNotifPollTimer]).not.toContain(null);
  });

  test("leaves none of the old account's inbox items in the page: the Inbox opened while the new one completes shows none", async () => {
    const keyring = deferred();
    const newAgents = deferred();
    standInBridge({
      read_protected_session: () => keyring.promise,
      list_inbox_items: (n) => (n === 1 ? [{ id: 'old-item', status: 'pending', selected_text: 'Invoice for the old account' }] : []),
      list_team_agents: (n) => (n === 1 ? [] : newAgents.promise),
    });
    const { startPage, startBrowserAuth, handleAuthCallback, uiState, switchPanel, panelFadeDelayMs } = page();
    const inbox = () => document.getElementById('main-content').textContent;

    startPage();
    await vi.advanceTimersByTimeAsync(5000);
    await startBrowserAuth();
    keyring.resolve(STORED);
    await vi.advanceTimersByTimeAsync(100);
    switchPanel('inbox');
    await vi.advanceTimersByTimeAsync(panelFadeDelayMs);
    expect([uiState.user, inbox()]).toEqual(['old@example.test', expect.stringContaining('Invoice for the old account')]);

    // The new account's agents are on their way: its sign-in is completing.
    const signingIn = handleAuthCallback(CALLBACK);
    await vi.advanceTimersByTimeAsync(0);
    expect(uiState.token).toBe('new-token');
    switchPanel('inbox');
    await vi.advanceTimersByTimeAsync(panelFadeDelayMs);
    expect(inbox()).not.toContain('Invoice for the old account');
    expect(uiState.inboxItems).toEqual([]);

    newAgents.resolve([]);
    await signingIn;
  });

  test('a first sign-in and a sign-in after a sign-out run no sign-out hooks of their own', async () => {
    standInBridge({ read_protected_session: null });
    const { startPage, startBrowserAuth, handleAuthCallback, handleSignOut, hooksSaw } = page();
    startPage();
    await vi.advanceTimersByTimeAsync(0);
    await startBrowserAuth();
    await handleAuthCallback(CALLBACK);
    expect(hooksSaw).toEqual([]);
    await handleSignOut();
    expect(hooksSaw).toEqual([null]);
    await startBrowserAuth();
    await handleAuthCallback('quorvane://auth/callback?code=c-2&state=st-1&challenge_id=ch-1');
    expect(hooksSaw).toEqual([null]);
  });
});

describe('a sign-in that completes while a sign-out runs', () => {
  test('waits for the sign-out to end, then signs in: the new session is kept on both sides and in the keyring', async () => {
    const keyring = deferred();
    const logout = deferred();
    standInBridge({ read_protected_session: () => keyring.promise, desktop_auth_logout: () => logout.promise });
    const { startPage, startBrowserAuth, handleAuthCallback, handleSignOut, uiState, hooksSaw } = page();

    // A browser sign-in started on the sign-in screen, then the stored
    // session restored; the user signs out, and the service is slow to
    // answer the sign-out when the browser's approval comes back.
    startPage();
    await vi.advanceTimersByTimeAsync(5000);
    await startBrowserAuth();
    keyring.resolve(STORED);
    await vi.advanceTimersByTimeAsync(100);
    expect([shown('app-screen'), uiState.user]).toEqual(['block', 'old@example.test']);
    const signingOut = handleSignOut();
    await vi.advanceTimersByTimeAsync(0);
    const signingIn = handleAuthCallback(CALLBACK);
    await vi.advanceTimersByTimeAsync(100);
    logout.resolve({ ok: true });
    await signingOut;
    await signingIn;
    await vi.advanceTimersByTimeAsync(100);

    // One pass through the sign-out hooks: the sign-out's own.
    expect(hooksSaw).toEqual([null]);
    expect([uiState.token, uiState.refreshToken, uiState.user]).toEqual(['new-token', 'new-refresh', 'new@example.test']);
    expect([shown('app-screen'), shown('auth-screen')]).toEqual(['block', 'none']);
    const at = (test) => calls.findLastIndex(test);
    // The native side and the keyring hold the new session after the
    // sign-out cleared the old one.
    expect(at((c) => c.name === 'clear_session')).toBeGreaterThan(-1);
    expect(at((c) => c.name === 'save_session' && c.args.token === 'new-token')).toBeGreaterThan(at((c) => c.name === 'clear_session'));
    expect(at((c) => c.name === 'write_protected_session' && c.args.session.accessToken === 'new-token')).toBeGreaterThan(
      at((c) => c.name === 'remove_protected_session'),
    );
  });
});
