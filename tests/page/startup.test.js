// Start-up with a slow stored session: the watchdog shows the sign-in
// screen, a watched-folder file waits for a session, a browser sign-in
// completes and sends it, and whatever the restore answers afterwards changes
// nothing.
import { vi } from 'vitest';

import { deferred as held } from './bridge-stand-in.js';
import { answeringBridge, freshPageEachCase, STORED } from './session-stand-in.js';

// Every command answers at once unless the case holds one of its calls.
let calls;
function standInBridge(answers) {
  const defaults = {
    get_app_info: { version: '1.0.0', platform: 'linux' },
    desktop_auth_start: { challenge_id: 'ch-1', state: 'st-1', connect_url: 'https://service.test/connect' },
    desktop_auth_exchange: { access_token: 'new-token', refresh_token: 'new-refresh', user: { email: 'new@example.test' } },
    list_team_agents: [],
    list_inbox_items: [],
    get_watched_folders: [],
    upload_to_stowbay: { ok: true, uploaded: [{}], failed: [] },
    poll_inbox_events: () => new Promise(() => {}),
    poll_desktop_notifications: () => new Promise(() => {}),
  };
  calls = answeringBridge(defaults, answers);
}

const callsOf = (name) => calls.filter((c) => c.name === name);
const shown = (id) => document.getElementById(id).style.display;
const toasts = () => [...document.querySelectorAll('.notif')].map((t) => t.textContent.trim());

const page = freshPageEachCase(['session/startup.js', 'session/signin.js', 'panels/uploads.js', 'core/state.js']);

describe('a start-up that ends on the sign-in screen', () => {
  // The sign-in screen settles start-up: a path named before it shows is
  // neither sent nor asked about, and the user is told it waits.
  // A keyring that fails also says why no session came back.
  test.each([
    ['nothing is stored', { read_protected_session: null }, []],
    [
      'the keyring fails',
      { read_protected_session: () => Promise.reject('keyring locked') },
      ['✕Your saved sign-in could not be read: keyring locked'],
    ],
    [
      'the stored session is refused and its refresh fails',
      {
        read_protected_session: STORED,
        list_team_agents: () => Promise.reject('not_authenticated'),
        desktop_auth_refresh: () => Promise.reject('expired'),
      },
      [],
    ],
    [
      'the stored session is refused and so is its renewed one',
      {
        read_protected_session: STORED,
        list_team_agents: () => Promise.reject('API error: HTTP 401'),
        desktop_auth_refresh: { access_token: 'renewed', refresh_token: 'renewed-refresh' },
      },
      [],
    ],
    [
      'the stored session is refused and its refresh gives no access token',
      {
        read_protected_session: STORED,
        list_team_agents: () => Promise.reject('not_authenticated'),
        desktop_auth_refresh: { access_token: '', refresh_token: 'renewed-refresh' },
      },
      [],
    ],
  ])('%s: a path named at start-up gets "Sign in to upload 1 waiting file" once the sign-in screen shows', async (_, answers, before) => {
    standInBridge(answers);
    page().startPage();
    page().handleCliUploadEvent(['/home/ada/report.pdf']);
    expect(toasts()).toEqual([]);
    await vi.advanceTimersByTimeAsync(100);
    expect(shown('auth-screen')).toBe('flex');
    expect(toasts()).toEqual([...before, '›Sign in to upload 1 waiting file']);
    expect(document.getElementById('modal-confirm').classList.contains('hidden')).toBe(true);
    expect(callsOf('upload_to_stowbay')).toEqual([]);
  });
});

describe('a start-up the stored session keeps waiting', () => {
  const late = held();
  const keyringLate = held();
  const refreshLate = held();
  test.each([
    ['the keyring answers with a failure after the sign-in', { read_protected_session: () => keyringLate.promise }, () => keyringLate.reject('keyring locked')],
    [
      'the stored session fails after the sign-in',
      { read_protected_session: STORED, list_team_agents: (n) => (n === 1 ? late.promise : []) },
      () => late.reject('not_authenticated'),
    ],
    [
      "the stored session's refresh succeeds after the sign-in",
      {
        read_protected_session: STORED,
        list_team_agents: (n) => (n === 1 ? Promise.reject('not_authenticated') : []),
        desktop_auth_refresh: () => refreshLate.promise,
      },
      () => refreshLate.resolve({ access_token: 'refreshed-token', refresh_token: 'refreshed-refresh' }),
    ],
  ])('%s: held uploads wait for the sign-in, and the late result changes nothing', async (_, answers, answerLate) => {
    standInBridge(answers);
    const { startPage, handleAuthCallback, startBrowserAuth, handleWatcherFileEvent, uiState } = page();

    startPage();
    await vi.advanceTimersByTimeAsync(1000);
    handleWatcherFileEvent({ path: '/watched/early.txt', filename: 'early.txt' });
    expect(toasts()).toEqual([]);

    await vi.advanceTimersByTimeAsync(4000);
    expect(shown('auth-screen')).toBe('flex');
    // The file waits for a session: neither sent with a token the restore
    // has not proved, nor refused while the restore may still give one.
    expect(toasts()).toEqual([]);

    await startBrowserAuth();
    await handleAuthCallback('quorvane://auth/callback?code=c-1&state=st-1&challenge_id=ch-1');
    expect(shown('app-screen')).toBe('block');
    expect(toasts()).toContain('›Auto-uploading early.txt…');
    await vi.advanceTimersByTimeAsync(0);
    const early = callsOf('upload_to_stowbay');
    expect(early.map((c) => c.args.paths)).toEqual([['/watched/early.txt']]);
    const signedInAt = calls.length;

    handleWatcherFileEvent({ path: '/watched/new.txt', filename: 'new.txt' });
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.slice(signedInAt).filter((c) => c.name === 'upload_to_stowbay')[0]?.args).toEqual({ paths: ['/watched/new.txt'] });

    answerLate();
    await vi.advanceTimersByTimeAsync(100);
    expect(shown('app-screen')).toBe('block');
    expect(shown('auth-screen')).toBe('none');
    expect([uiState.token, uiState.refreshToken, uiState.user]).toEqual(['new-token', 'new-refresh', 'new@example.test']);
    expect(uiState.inboxPollTimer).not.toBeNull();
    expect(uiState.desktopNotifPollTimer).not.toBeNull();
    const afterwards = calls.slice(signedInAt).map((c) => c.name);
    expect(afterwards).not.toContain('clear_session');
    expect(afterwards).not.toContain('write_protected_session');
    // The native side keeps the signed-in credential.
    expect(callsOf('save_session').at(-1)?.args.token ?? 'new-token').toBe('new-token');
  });
});
