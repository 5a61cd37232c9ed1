// One browser sign-in at a time: while one completes, "Continue In Browser"
// takes no click and no other link is exchanged; a link of a sign-in that is
// over starts nothing. Each refusal is said, and none overwrites the status
// of the sign-in that runs.
import { vi } from 'vitest';

import { deferred } from './bridge-stand-in.js';
import { answeringBridge, authTexts, CALLBACK, freshPageEachCase, screens, SIGN_IN_OVER_STORED, toasts } from './session-stand-in.js';

let calls;
const callsOf = (name) => calls.filter((c) => c.name === name);

const page = freshPageEachCase(['session/startup.js', 'session/signin.js', 'core/state.js']);

// A first start with nothing stored: the sign-in screen, and a browser
// sign-in started on it.
async function signInStarted(answers) {
  calls = answeringBridge(SIGN_IN_OVER_STORED, { read_protected_session: null, ...answers });
  page().startPage();
  await vi.advanceTimersByTimeAsync(0);
  await page().startBrowserAuth();
  expect(callsOf('desktop_auth_start')).toHaveLength(1);
}

const SECOND_APPROVAL = 'quorvane://auth/callback?code=c-2&state=st-1&challenge_id=ch-1';
const OLDER_CHALLENGE = 'quorvane://auth/callback?code=c-0&state=st-0&challenge_id=ch-0';

describe('while a sign-in completes', () => {
  // Held at its code exchange, or after it while its agents load.
  test.each([
    ['its code exchange runs', 'desktop_auth_exchange', 1],
    ['its agents load', 'list_team_agents', 1],
  ])('while %s: no second exchange, no new start, and its status stays', async (_, command) => {
    const held = deferred();
    await signInStarted({ [command]: () => held.promise });
    const completing = page().handleAuthCallback(CALLBACK);
    await vi.advanceTimersByTimeAsync(0);
    expect(authTexts()).toEqual({ status: 'Completing login…', error: '' });
    expect(document.getElementById('auth-submit').disabled).toBe(true);

    await page().handleAuthCallback(SECOND_APPROVAL);
    await page().handleAuthCallback(OLDER_CHALLENGE);
    await page().startBrowserAuth();
    expect(callsOf('desktop_auth_exchange')).toHaveLength(1);
    expect(callsOf('desktop_auth_start')).toHaveLength(1);
    expect(authTexts()).toEqual({ status: 'Completing login…', error: '' });
    expect(toasts()).toEqual(Array(3).fill(page().signInBusyText));

    held.resolve(command === 'desktop_auth_exchange' ? SIGN_IN_OVER_STORED.desktop_auth_exchange : []);
    await completing;
    // The page, the native side and the keyring hold the one sign-in.
    expect([page().uiState.token, screens().app]).toEqual(['new-token', 'block']);
    expect(callsOf('write_protected_session').map((c) => c.args.session.accessToken)).toEqual(['new-token']);
    expect(callsOf('save_session')).toEqual([]);
    expect(document.getElementById('auth-submit').disabled).toBe(false);
  });
});

describe('after a sign-in completed', () => {
  test('a second approval of it, or an older link, starts no exchange and is refused with a word', async () => {
    await signInStarted();
    await page().handleAuthCallback(CALLBACK);
    expect(screens().app).toBe('block');

    for (const link of [SECOND_APPROVAL, OLDER_CHALLENGE]) await page().handleAuthCallback(link);
    expect(callsOf('desktop_auth_exchange')).toHaveLength(1);
    expect(toasts()).toEqual(Array(2).fill(page().staleSignInLinkText));
    expect(page().uiState.token).toBe('new-token');
  });
});

describe('a sign-in whose exchange failed', () => {
  test('stays pending: another approval of it is exchanged', async () => {
    const overtaken = 'Login failed: another sign-in completed first';
    await signInStarted({
      desktop_auth_exchange: (n) => (n === 1 ? Promise.reject(overtaken) : SIGN_IN_OVER_STORED.desktop_auth_exchange),
    });
    await page().handleAuthCallback(CALLBACK);
    expect(authTexts()).toEqual({
      status: 'Login failed. Please try again.',
      error: overtaken,
    });
    expect(document.getElementById('auth-submit').disabled).toBe(false);

    await page().handleAuthCallback(SECOND_APPROVAL);
    expect(callsOf('desktop_auth_exchange').map((c) => c.args.code)).toEqual(['c-1', 'c-2']);
    expect([page().uiState.token, screens().app]).toEqual(['new-token', 'block']);
  });
});
