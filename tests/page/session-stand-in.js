// The page at start-up, for the tests of its session: the screens' markup,
// a stored session, a bridge that answers every command at once, and a fresh
// page for each case.
import { vi } from 'vitest';

import { recordingBridge } from './bridge-stand-in.js';
import { CONFIRM_DIALOG } from './page-markup.js';

export const SCREENS = `
  <div id="loading"></div>
  <div id="auth-screen" style="display:none">
    <div id="auth-error"></div>
    <button id="auth-submit" type="button">Continue In Browser</button>
    <p id="auth-status"></p>
    <p id="auth-note" hidden></p>
  </div>
  <div id="app-screen" style="display:none"><span class="status-dot"></span><span id="conn-status"></span></div>
  <main id="main-content"></main>
  ${CONFIRM_DIALOG}`;

export const STORED = { accessToken: 'stored-token', refreshToken: 'stored-refresh', user: { email: 'old@example.test' } };

// A browser sign-in of another account over the stored one: its link, and
// what every command answers unless a case says otherwise.
export const CALLBACK = 'quorvane://auth/callback?code=c-1&state=st-1&challenge_id=ch-1';
export const SIGN_IN_OVER_STORED = {
  get_app_info: { version: '1.0.0', platform: 'linux' },
  read_protected_session: STORED,
  desktop_auth_start: { challenge_id: 'ch-1', state: 'st-1', connect_url: 'https://service.test/connect' },
  desktop_auth_exchange: { access_token: 'new-token', refresh_token: 'new-refresh', user: { email: 'new@example.test' } },
  desktop_auth_refresh: { access_token: 'refreshed-token', refresh_token: 'refreshed-refresh' },
  list_team_agents: [],
  list_inbox_items: [],
  get_watched_folders: [],
  poll_inbox_events: () => new Promise(() => {}),
  poll_desktop_notifications: () => new Promise(() => {}),
};

// What the page shows, read the way the user sees it.
export const shown = (id) => document.getElementById(id).style.display;
export const screens = () => ({ app: shown('app-screen'), auth: shown('auth-screen') });
export const toasts = () => [...document.querySelectorAll('.notif-text')].map((t) => t.textContent);
export const authTexts = () => ({
  status: document.getElementById('auth-status').textContent,
  error: document.getElementById('auth-error').textContent,
});

// The stored account restores slowly: the watchdog shows the sign-in screen,
// the user starts a browser sign-in, then the stored account's main screen
// shows (unless `restoreShows` is false). `modules` holds the page's
// start-up and sign-in routines and its state.
export async function storedAccountThenBrowser(modules, keyring, restoreShows = true) {
  modules.startPage();
  await vi.advanceTimersByTimeAsync(5000);
  expect(shown('auth-screen')).toBe('flex');
  await modules.startBrowserAuth();
  keyring.resolve(STORED);
  await vi.advanceTimersByTimeAsync(100);
  expect(modules.uiState.user).toBe('old@example.test');
  if (restoreShows) expect(screens()).toEqual({ app: 'block', auth: 'none' });
}

// Records every call; a command answers with what `answers` names for it,
// else what `defaults` does, else null. An answer given as a function gets
// the number of the call (1 for the first).
export function answeringBridge(defaults, answers = {}) {
  return recordingBridge((name, _args, made) => {
    const answer = name in answers ? answers[name] : defaults[name];
    return typeof answer === 'function' ? answer(made.filter((c) => c.name === name).length) : (answer ?? null);
  });
}

// Each case of the file starts from the screens, fake timers, the page's
// modules imported afresh, empty local storage and a quiet console. The
// modules named (paths under ui/src) are imported before each case; what
// they export, merged, is what the returned function gives. Importing is
// real work that takes seconds on a busy machine, so it has its own time
// limit; the cases run on fake timers and keep the default limit of a few
// seconds, so that one that hangs reports at once.
export function freshPageEachCase(modules = []) {
  let page = {};
  beforeEach(async () => {
    vi.useFakeTimers();
    vi.resetModules();
    document.body.innerHTML = SCREENS;
    localStorage.clear();
    for (const level of ['log', 'warn', 'error']) vi.spyOn(console, level).mockImplementation(() => {});
    page = {};
    for (const path of modules) Object.assign(page, await import(`../../ui/src/${path}`));
  }, 60_000);
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
  return () => page;
}
