// The sign-in kept in the keyring follows the account in use: a sign-out
// removes it, a sign-in writes it (or removes the earlier one when it cannot),
// the main screen never waits for the keyring, and whatever the keyring
// could not do is said in words that tell what it means.
import { vi } from 'vitest';

import { toastFadeMs, toastVisibleMs, wholeToastMsPerChar } from '../../ui/src/core/toast.js';
import { deferred } from './bridge-stand-in.js';
import {
  answeringBridge,
  CALLBACK,
  freshPageEachCase,
  screens,
  SIGN_IN_OVER_STORED,
  STORED,
  storedAccountThenBrowser,
  toasts,
} from './session-stand-in.js';

// The native side's keyring errors.
const LOCKED = 'Secure session storage (the system keyring) is locked and was not unlocked';
const SILENT = 'Secure session storage (the system keyring) does not answer';
const NO_KEYRING = 'Secure session storage is not available: this system has no keyring (Secret Service)';
const fails = (error) => () => Promise.reject(error);

let calls;
const callsOf = (name) => calls.filter((c) => c.name === name);
function standInBridge(answers) {
  calls = answeringBridge(SIGN_IN_OVER_STORED, answers);
}

const page = freshPageEachCase(['session/startup.js', 'session/signin.js', 'session/saved-signin.js', 'core/state.js']);

// The stored account restored and on screen.
async function restored(answers = {}) {
  standInBridge(answers);
  page().startPage();
  await vi.advanceTimersByTimeAsync(100);
  expect([screens().app, page().uiState.user]).toEqual(['block', 'old@example.test']);
}

// A browser sign-in of another account over the stored one on screen.
async function signedInOver(answers = {}) {
  const keyring = deferred();
  standInBridge({ read_protected_session: () => keyring.promise, ...answers });
  await storedAccountThenBrowser(page(), keyring);
  await page().handleAuthCallback(CALLBACK);
  await vi.advanceTimersByTimeAsync(100);
  expect([screens().app, page().uiState.user]).toEqual(['block', 'new@example.test']);
}

const MAY_OPEN_OLD = 'The next start may sign you in as old@example.test again.';

describe('sign-out', () => {
  test.each([
    ['the keyring is locked', fails(LOCKED), [`Your saved sign-in could not be removed: ${LOCKED}. ${MAY_OPEN_OLD}`]],
    ['the keyring does not answer', fails(SILENT), [`Your saved sign-in could not be removed: ${SILENT}. ${MAY_OPEN_OLD}`]],
    ['the system has no keyring', fails(NO_KEYRING), []],
    ['the entry is removed', null, []],
  ])('%s: the sign-in screen says what the next start may open', async (_, remove, said) => {
    await restored({ remove_protected_session: remove });
    await page().handleSignOut();
    await vi.advanceTimersByTimeAsync(0);
    expect(screens().auth).toBe('flex');
    expect(callsOf('remove_protected_session')).toHaveLength(1);
    expect(toasts()).toEqual(said);
  });

  test('does not wait for a keyring that does not answer', async () => {
    await restored({ remove_protected_session: () => new Promise(() => {}) });
    await page().handleSignOut();
    expect(screens().auth).toBe('flex');
    expect(calls.at(-1).name).toBe('clear_session');
  });
});

describe('a sign-in over another account', () => {
  const LASTS = (error) => `Your sign-in could not be saved: ${error}. It lasts until the app closes.`;
  test.each([
    ['the write works', null, null, false, []],
    ['the write fails and the earlier entry is removed', fails(LOCKED), null, true, [LASTS(LOCKED)]],
    [
      'the write and the remove of the earlier entry fail',
      fails(LOCKED),
      fails(SILENT),
      true,
      [`${LASTS(LOCKED)} The earlier saved sign-in could not be removed either: ${MAY_OPEN_OLD}`],
    ],
    [
      'the system has no keyring',
      fails(NO_KEYRING),
      fails(NO_KEYRING),
      false,
      ['This system has no keyring, so your sign-in lasts until the app closes.'],
    ],
  ])('%s: the new account is written, else the old one goes, and the main screen says what it means', async (_, write, remove, removes, said) => {
    await signedInOver({ write_protected_session: write, remove_protected_session: remove });
    expect(callsOf('write_protected_session').map((c) => c.args.session.accessToken)).toEqual(['new-token']);
    const written = calls.findIndex((c) => c.name === 'write_protected_session');
    const removed = calls.findIndex((c) => c.name === 'remove_protected_session');
    // The earlier entry is removed after the write failed, never before.
    if (removes) expect(removed).toBeGreaterThan(written);
    else expect(removed).toBe(-1);
    expect(toasts()).toEqual(said);
  });

  test.each([
    ['the earlier entry is removed', null, []],
    [
      'the earlier entry stays',
      fails(LOCKED),
      [`Your earlier saved sign-in could not be removed: ${LOCKED}. ${MAY_OPEN_OLD}`],
    ],
  ])('with no refresh token nothing is written and %s', async (_, remove, said) => {
    await signedInOver({
      desktop_auth_exchange: { access_token: 'new-token', refresh_token: '', user: { email: 'new@example.test' } },
      remove_protected_session: remove,
    });
    expect(callsOf('write_protected_session')).toEqual([]);
    expect(callsOf('remove_protected_session')).toHaveLength(1);
    expect(toasts()).toEqual(said);
  });

  test('the main screen shows while the keyring write is on its way, and its failure is said afterwards', async () => {
    const write = deferred();
    await signedInOver({ write_protected_session: () => write.promise });
    expect(toasts()).toEqual([]);
    write.reject(LOCKED);
    await vi.advanceTimersByTimeAsync(0);
    expect(toasts()).toEqual([LASTS(LOCKED)]);
  });
});

// What the keyring could not do matters most at the end of its toast (what
// the next start may open, how long the sign-in lasts): the toast shows all
// of it, for as long as it takes to read.
describe('a keyring failure is said whole', () => {
  const shownWhole = () => [...document.querySelectorAll('.notif.whole .notif-text')].map((t) => t.textContent);
  test.each([
    [
      'at sign-out',
      async () => {
        await restored({ remove_protected_session: fails(LOCKED) });
        await page().handleSignOut();
      },
    ],
    ['at a sign-in over another account', () => signedInOver({ write_protected_session: fails(LOCKED), remove_protected_session: fails(LOCKED) })],
    [
      'at a start-up that could not read it',
      async () => {
        standInBridge({ read_protected_session: fails(`${LOCKED} ${'and why, at length. '.repeat(8).trimEnd()}`) });
        page().startPage();
        await vi.advanceTimersByTimeAsync(100);
      },
      /and why, at length\.$/,
    ],
    [
      'at a failed sign-in over another account',
      async () => {
        const keyring = deferred();
        standInBridge({
          read_protected_session: () => keyring.promise,
          desktop_auth_exchange: fails(`Desktop auth exchange failed: HTTP 500 (${'x'.repeat(200)})`),
        });
        await storedAccountThenBrowser(page(), keyring);
        await page().handleAuthCallback(CALLBACK);
        await vi.advanceTimersByTimeAsync(100);
      },
      /You are still signed in as old@example\.test\.$/,
    ],
  ])('%s', async (_, fail, end = /The next start may sign you in as old@example\.test again\.$/) => {
    await fail();
    await vi.advanceTimersByTimeAsync(0);
    const [text] = shownWhole();
    expect(text).toMatch(end);
    const readingMs = text.length * wholeToastMsPerChar;
    expect(readingMs).toBeGreaterThan(toastVisibleMs);
    await vi.advanceTimersByTimeAsync(toastVisibleMs + toastFadeMs);
    expect(shownWhole()).toEqual([text]);
    await vi.advanceTimersByTimeAsync(readingMs);
    expect(shownWhole()).toEqual([]);
  });
});

describe('start-up', () => {
  test('a restore renews its session without waiting for the keyring to store it', async () => {
    await restored({
      read_protected_session: STORED,
      list_team_agents: (n) => (n === 1 ? Promise.reject('not_authenticated') : []),
      write_protected_session: () => new Promise(() => {}),
    });
    expect(callsOf('write_protected_session').map((c) => c.args.session.accessToken)).toEqual(['refreshed-token']);
    expect(page().uiState.token).toBe('refreshed-token');
  });

  test('with no keyring on the system: a quiet note on the sign-in screen, no toast, and none after signing in', async () => {
    standInBridge({
      read_protected_session: fails(`${NO_KEYRING}: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown`),
      write_protected_session: fails(NO_KEYRING),
    });
    page().startPage();
    await vi.advanceTimersByTimeAsync(100);
    const note = document.getElementById('auth-note');
    expect([screens().auth, note.hidden, note.textContent]).toEqual(['flex', false, page().noKeyringNote]);
    expect(toasts()).toEqual([]);

    await page().startBrowserAuth();
    await page().handleAuthCallback(CALLBACK);
    await vi.advanceTimersByTimeAsync(100);
    expect(screens().app).toBe('block');
    expect(toasts()).toEqual([]);
  });

  test('"could not be read" is not said when an older local entry signed the user in', async () => {
    localStorage.setItem('qv_desktop_auth_v2', JSON.stringify(STORED));
    await restored({ read_protected_session: fails(LOCKED), write_protected_session: fails(LOCKED) });
    expect(toasts()).toEqual([]);
  });

  test('"could not be read" is not said on the main screen after a browser sign-in', async () => {
    const keyring = deferred();
    standInBridge({ read_protected_session: () => keyring.promise });
    page().startPage();
    await vi.advanceTimersByTimeAsync(5000);
    await page().startBrowserAuth();
    await page().handleAuthCallback(CALLBACK);
    expect(screens().app).toBe('block');
    keyring.reject(LOCKED);
    await vi.advanceTimersByTimeAsync(100);
    expect(toasts()).toEqual([]);
  });

  test('a restore that a sign-in and then a sign-out overtook hands over no empty credential', async () => {
    const handover = deferred();
    standInBridge({ read_protected_session: STORED, save_session: (n) => (n === 1 ? handover.promise : null) });
    page().startPage();
    await vi.advanceTimersByTimeAsync(5000);
    await page().startBrowserAuth();
    await page().handleAuthCallback(CALLBACK);
    await page().handleSignOut();
    expect(screens().auth).toBe('flex');

    handover.resolve(null);
    await vi.advanceTimersByTimeAsync(100);
    expect(callsOf('save_session').map((c) => c.args.token)).toEqual(['stored-token']);
    expect(calls.at(-1).name).toBe('clear_session');
  });
});
