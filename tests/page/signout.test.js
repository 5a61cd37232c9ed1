// Signing out: the buttons show it runs while the service's reply is
// awaited, and the sign-in screen comes back as it first appeared.
import { vi } from 'vitest';

import { uiState } from '../../ui/src/core/state.js';
import { authStatusIdle, handleAuthCallback } from '../../ui/src/session/signin.js';
import { handleSignOut } from '../../ui/src/session/startup.js';
import { recordingBridge } from './bridge-stand-in.js';

let calls;
let logoutAnswered;
beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  calls = recordingBridge((name) =>
    name === 'desktop_auth_logout' ? new Promise((resolve) => (logoutAnswered = resolve)) : null,
  );
  document.body.innerHTML = `
    <div id="auth-screen" style="display:none">
      <div id="auth-error" class="error-msg"></div>
      <button id="auth-submit" type="button">Continue In Browser</button>
      <p id="auth-status">${authStatusIdle}</p>
    </div>
    <div id="app-screen" style="display:block">
      <button class="header-btn" type="button" data-signout><i class="bi bi-box-arrow-right"></i>Sign Out</button>
      <button class="btn-primary settings-signout" type="button" data-settings-signout>Sign Out</button>
    </div>`;
  uiState.token = 'token';
  uiState.refreshToken = 'refresh';
});

afterEach(() => vi.restoreAllMocks());

const buttons = () => [...document.querySelectorAll('[data-signout], [data-settings-signout]')];

test('the sign-out buttons are busy until the service has answered, and a second press sends nothing more', async () => {
  const done = handleSignOut();
  expect(buttons().map((b) => [b.disabled, b.textContent, b.hasAttribute('aria-busy')])).toEqual([
    [true, 'Signing Out…', true],
    [true, 'Signing Out…', true],
  ]);
  expect(buttons()[0].querySelector('.bi-box-arrow-right')).not.toBeNull();
  await handleSignOut();
  expect(calls.filter((c) => c.name === 'desktop_auth_logout')).toHaveLength(1);
  logoutAnswered(null);
  await done;
  expect(document.getElementById('auth-screen').style.display).toBe('flex');
  expect(buttons().map((b) => [b.disabled, b.textContent, b.hasAttribute('aria-busy')])).toEqual([
    [false, 'Sign Out', false],
    [false, 'Sign Out', false],
  ]);
});

test("the sign-in screen shows neither the last sign-in's error nor its status after a sign-out", async () => {
  // A link with nothing pending, while signed out, leaves its error box.
  uiState.token = null;
  await handleAuthCallback('quorvane://auth/callback?code=c&state=s&challenge_id=x');
  document.getElementById('auth-status').textContent = 'Completing login…';
  expect(document.getElementById('auth-error').style.display).toBe('block');
  uiState.token = 'token';
  const done = handleSignOut();
  logoutAnswered(null);
  await done;
  const box = document.getElementById('auth-error');
  expect([box.style.display, box.textContent]).toEqual(['none', '']);
  expect(document.getElementById('auth-status').textContent).toBe(authStatusIdle);
});
