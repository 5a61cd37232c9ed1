// A browser sign-in on a machine where no browser can be opened: the
// sign-in is registered, so the page says what happened, offers the address
// to open by hand and keeps waiting for the hand-back. A link the page's
// own check refuses is a sign-in that did not start, and is not offered.
import { vi } from 'vitest';

import { runSignOutHooks } from '../../ui/src/core/lifecycle.js';
import { uiState } from '../../ui/src/core/state.js';
import { authStatusByHand, copyAuthAddress, handleAuthCallback, startBrowserAuth } from '../../ui/src/session/signin.js';
import { deferred, recordingBridge } from './bridge-stand-in.js';
import { loadPage } from './page-markup.js';

const ADDRESS = 'http://127.0.0.1:40400/connect?challenge=ch-1&state=st-1';

let calls;
let exchange;
function standInBridge(connectUrl, openAnswer) {
  exchange = deferred();
  calls = recordingBridge((name) => {
    if (name === 'desktop_auth_start') return { challenge_id: 'ch-1', state: 'st-1', connect_url: connectUrl };
    if (name === 'shell.open') return openAnswer?.();
    if (name === 'desktop_auth_exchange') return exchange.promise;
    return null;
  });
}

beforeEach(() => {
  for (const level of ['log', 'warn', 'error']) vi.spyOn(console, level).mockImplementation(() => {});
  loadPage();
  document.getElementById('auth-screen').style.display = 'flex';
  uiState.token = null;
  uiState.refreshToken = null;
});
afterEach(() => vi.restoreAllMocks());

const byId = (id) => document.getElementById(id);
const text = (id) => byId(id).textContent;
const shown = (id) => byId(id).style.display === 'block';
const opened = () => calls.filter((c) => c.name === 'shell.open').map((c) => c.args.url);

// The shell names a long address by its start and "…"; the reason still
// reaches the error line, and the whole address the field.
test('an address too long for the shell to name whole still gives its reason', async () => {
  const long = `${ADDRESS}&pad=${'x'.repeat(400)}`;
  standInBridge(long, () => Promise.reject(`Failed to open ${long.slice(0, 200)}…: Operation not supported`));
  await startBrowserAuth();
  expect(text('auth-error')).toBe('The browser could not be opened: Operation not supported');
  expect(byId('auth-by-hand-url').value).toBe(long);
});

describe('no browser can be opened', () => {
  beforeEach(async () => {
    standInBridge(ADDRESS, () => Promise.reject(`Failed to open ${ADDRESS}: Operation not supported`));
    await startBrowserAuth();
  });

  test('says so, offers the address selectable with a Copy button, and keeps the sign-in waiting', () => {
    expect(opened()).toEqual([ADDRESS]);
    expect([shown('auth-error'), text('auth-error')]).toEqual([true, 'The browser could not be opened: Operation not supported']);
    expect(shown('auth-by-hand')).toBe(true);
    const field = byId('auth-by-hand-url');
    expect([field.value, field.readOnly]).toEqual([ADDRESS, true]);
    expect(text('auth-status')).toBe(authStatusByHand);
    expect(byId('auth-status').style.color).toBe('var(--text-muted)');
    expect([byId('auth-submit').disabled, text('auth-submit')]).toEqual([false, 'Continue In Browser']);
  });

  test('the hand-back completes the sign-in, and the notes go as soon as it goes on', async () => {
    const completing = handleAuthCallback('quorvane://auth/callback?code=c-1&state=st-1&challenge_id=ch-1');
    await Promise.resolve();
    expect(text('auth-status')).toBe('Completing login…');
    expect([shown('auth-error'), shown('auth-by-hand')]).toEqual([false, false]);
    exchange.resolve({ access_token: 'tok', refresh_token: 'ref', user: { email: 'a@example.test' } });
    await completing;
    expect(uiState.token).toBe('tok');
  });

  test('Copy puts the address on the clipboard', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    await copyAuthAddress();
    expect(writeText).toHaveBeenCalledWith(ADDRESS);
    expect(text('auth-by-hand-copy').trim()).toBe('Copied');
    vi.unstubAllGlobals();
  });

  test.each([
    ['a new press of the button', () => startBrowserAuth()],
    ['a sign-out', () => runSignOutHooks()],
  ])('%s takes the address away', async (_, then) => {
    standInBridge(ADDRESS, null);
    await then();
    expect([shown('auth-by-hand'), byId('auth-by-hand-url').value, shown('auth-error')]).toEqual([false, '', false]);
  });
});

describe('a sign-in link that is refused does not start the sign-in and is not offered', () => {
  test.each([
    ['a mail link', 'mailto:x@example.test?attach=/etc/shadow', null],
    ['a script link', 'javascript:alert(1)', null],
    ['no address at all', 'not an address', null],
    ["the shell's own rule", 'https://service.test/connect', () => Promise.reject('shell.open refused https://service.test/connect: only …')],
  ])('%s', async (_, connectUrl, openAnswer) => {
    standInBridge(connectUrl, openAnswer);
    await startBrowserAuth();
    expect(opened().filter((url) => !url.startsWith('https://'))).toEqual([]);
    expect(text('auth-error')).toMatch(/^Could not start browser login: ./);
    expect(text('auth-status')).toBe('Login did not start. Please try again.');
    expect([shown('auth-by-hand'), byId('auth-by-hand-url').value]).toEqual([false, '']);
  });
});
