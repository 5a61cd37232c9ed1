// A sign-in that cannot start shows the service's error cut to 120
// characters, so that a long reply body does not fill the sign-in card.
import { vi } from 'vitest';

import { startBrowserAuth } from '../../ui/src/session/signin.js';
import { recordingBridge } from './bridge-stand-in.js';

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  document.body.innerHTML = `
    <div id="auth-error" class="error-msg"></div>
    <button id="auth-submit" type="button">Continue In Browser</button>
    <p id="auth-status"></p>`;
});

afterEach(() => vi.restoreAllMocks());

test.each([
  ['120 characters: whole', 'e'.repeat(120), 'e'.repeat(120)],
  ['121 characters: the first 120 and "..."', 'e'.repeat(121), `${'e'.repeat(120)}...`],
  ['200 characters: the first 120 and "..."', `${'e'.repeat(120)}${'x'.repeat(80)}`, `${'e'.repeat(120)}...`],
  ['counts characters, not UTF-16 units', '😀'.repeat(121), `${'😀'.repeat(120)}...`],
])('%s', async (_, error, shown) => {
  recordingBridge((name) => (name === 'desktop_auth_start' ? Promise.reject(error) : null));
  await startBrowserAuth();
  expect(document.getElementById('auth-error').textContent).toBe(`Could not start browser login: ${shown}`);
});
