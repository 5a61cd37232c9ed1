// A list that could not be loaded is not an empty list: the agents and inbox
// panels say that the list failed, why, and offer to try again, right after a
// sign-in and on any later load. A credential the service refuses goes
// through the session's renewal: renewed once and asked again, or signed out
// with a word, never a signed-in screen with a refused credential.
import { vi } from 'vitest';

import { deferred, settle } from './bridge-stand-in.js';
import { answeringBridge, CALLBACK, freshPageEachCase, SIGN_IN_OVER_STORED } from './session-stand-in.js';

const AGENT = { id: 'ag-1', display_name: 'Ada', status: 'active', agent_id: 'i-1', setup_step: 'active', bot_username: 'ada_bot' };
const ITEM = { id: 'item-1', status: 'pending', selected_text: 'Read this' };

// What the native side answers when the list could not be had: a service
// error, a hang cut by the time limit, a closed connection, a body that is
// not JSON, and a reply that is not a list.
const refuse = (text) => () => Promise.reject(text);
const FAILURES = [
  ['a service error', refuse('API error: HTTP 500 ({"error":"boom"})'), 'API error: HTTP 500 ({"error":"boom"})'],
  [
    'a hang cut by the time limit',
    refuse('Network error: Operation timed out after 15000 milliseconds with 0 bytes received'),
    'Network error: Operation timed out after 15000 milliseconds with 0 bytes received',
  ],
  ['a closed connection', refuse('Network error: Server returned nothing (no headers, no status code)'), 'Server returned nothing'],
  ['a body that is not JSON', refuse('Parse error: error decoding response body'), 'Parse error: error decoding response body'],
  ['a reply that is not a list', () => ({ agents: 'none' }), "The service's reply is not a list"],
];

let calls;
const named = (name) => calls.filter((c) => c.name === name);
const shown = (id) => document.getElementById(id).style.display;
const main = () => document.getElementById('main-content');
const toasts = () => [...document.querySelectorAll('.notif-text')].map((t) => t.textContent);

const page = freshPageEachCase([
  'session/startup.js',
  'session/signin.js',
  'session/renewal-rules.js',
  'core/state.js',
  'core/panels.js',
  'panels/agents.js',
  'panels/inbox.js',
]);

beforeEach(() => {
  document.body.insertAdjacentHTML('beforeend', '<span id="inbox-badge" class="nav-badge" style="display:none"></span>');
  const { installSessionRules, installAgentsListeners, installInboxListeners } = page();
  installSessionRules();
  installAgentsListeners(main());
  installInboxListeners(main());
});

// Signs in through the browser (nothing stored), each command answered as
// `answers` says over the usual answers; ends with the main screen drawn.
async function signIn(answers) {
  calls = answeringBridge({ ...SIGN_IN_OVER_STORED, read_protected_session: null }, answers);
  const { startPage, startBrowserAuth, handleAuthCallback } = page();
  startPage();
  await settle();
  await startBrowserAuth();
  await handleAuthCallback(CALLBACK);
  await settle();
}

// Lets the page finish its work and draw what it asked to draw (a panel is
// drawn after its fade).
async function drawn() {
  await settle();
  await vi.advanceTimersByTimeAsync(page().panelFadeDelayMs);
  await settle();
}

async function showPanel(id) {
  page().switchPanel(id);
  await drawn();
}

// The n-th call answered by `failing`, every other one by `good`.
const failingAt = (which, failing, good) => (n) => (which.includes(n) ? failing() : good);

// Each panel: its list's command, a good answer, what its failure and its
// empty list read, a row's selector, and its refresh routine.
const PANELS = [
  {
    panel: 'agents',
    command: 'list_team_agents',
    good: [AGENT],
    line: 'Could not load your agents',
    empty: 'No agents yet',
    row: '.agent-row',
    refresh: 'refreshAgents',
  },
  {
    panel: 'inbox',
    command: 'list_inbox_items',
    good: [ITEM],
    line: 'Could not load the inbox',
    empty: 'Inbox is clear',
    row: '.inbox-item',
    refresh: 'refreshInbox',
  },
];

describe.each(PANELS)('the $panel panel', ({ panel, command, good, line, empty, row, refresh }) => {
  test.each(FAILURES)('%s right after a sign-in: the failure and why, then Try again loads the list', async (_, failing, reason) => {
    await signIn({ [command]: failingAt([1], failing, good) });
    expect(shown('app-screen')).toBe('block');
    await showPanel(panel);

    const state = main().querySelector('.load-failed');
    expect(state?.querySelector('.load-failed-text').textContent).toBe(line);
    expect(state.querySelector('.load-failed-reason').textContent).toContain(reason);
    expect(main().textContent).not.toContain(empty);
    expect(main().querySelector(row)).toBeNull();

    state.querySelector('[data-load-retry]').click();
    await drawn();
    expect(named(command)).toHaveLength(2);
    expect(main().querySelector('.load-failed')).toBeNull();
    expect(main().querySelectorAll(row)).toHaveLength(1);
  });

  test('a later load that fails replaces the good list with the failure', async () => {
    await signIn({ [command]: failingAt([2], FAILURES[0][1], good) });
    await showPanel(panel);
    expect(main().querySelectorAll(row)).toHaveLength(1);

    await page()[refresh]();
    await drawn();
    expect(main().querySelector('.load-failed-text').textContent).toBe(line);
    expect(main().querySelector(row)).toBeNull();
  });

  test('a failure that arrives after a sign-out draws nothing for the next account', async () => {
    const late = deferred();
    await signIn({ [command]: (n) => (n === 2 ? late.promise : good) });
    await showPanel(panel);
    page()[refresh]();
    await settle();
    await page().handleSignOut();
    late.reject('API error: HTTP 500');
    await settle();
    await showPanel(panel);
    expect(main().querySelector('.load-failed')).toBeNull();
  });
});

test('a failed inbox hides the unread badge instead of keeping an earlier count', async () => {
  await signIn({ list_inbox_items: failingAt([2], FAILURES[0][1], [ITEM]) });
  const badge = document.getElementById('inbox-badge');
  expect([badge.textContent, badge.style.display]).toEqual(['1', 'inline-block']);
  await page().refreshInbox();
  await settle();
  expect(badge.style.display).toBe('none');
});

test('a failure text of a megabyte with direction controls is cut and shown as text', async () => {
  const text = `<b>bold</b>\u202Egnp.exe ${'x'.repeat(1 << 20)}`;
  await signIn({ list_team_agents: failingAt([1], () => Promise.reject(text), []) });
  await showPanel('agents');
  const reason = main().querySelector('.load-failed-reason');
  expect(reason.querySelector('b')).toBeNull();
  expect(reason.textContent.startsWith('<b>bold</b>⟪U+202E⟫gnp.exe')).toBe(true);
  expect(reason.textContent.length).toBeLessThan(300);
});

test('the endpoint missing (exactly "API error: HTTP 404") is still an empty team, not a failure', async () => {
  await signIn({ list_team_agents: () => Promise.reject('API error: HTTP 404') });
  await showPanel('agents');
  expect(main().querySelector('.load-failed')).toBeNull();
  expect(main().textContent).toContain('No agents yet');
});

describe('a credential the service refuses', () => {
  const REFUSALS = ['API error: HTTP 401', 'API error: HTTP 401 ({"error":"expired"})', 'not_authenticated', 'Not authenticated'];

  test.each(PANELS.flatMap((p) => REFUSALS.map((refusal) => [p.panel, refusal, p])))(
    '%s refused with "%s": renewed once, stored, asked again and drawn',
    async (_, refusal, { panel, command, good, row }) => {
      await signIn({ [command]: failingAt([1], () => Promise.reject(refusal), good) });
      expect(named('desktop_auth_refresh').map((c) => c.args)).toEqual([{ refreshToken: 'new-refresh' }]);
      const { uiState } = page();
      expect([uiState.token, uiState.refreshToken]).toEqual(['refreshed-token', 'refreshed-refresh']);
      expect(named('write_protected_session').at(-1).args.session).toMatchObject({
        accessToken: 'refreshed-token',
        refreshToken: 'refreshed-refresh',
      });
      expect(named(command)).toHaveLength(2);
      expect(shown('app-screen')).toBe('block');
      await showPanel(panel);
      expect(main().querySelectorAll(row)).toHaveLength(1);
    },
  );

  test.each([
    ['the renewal fails', { desktop_auth_refresh: () => Promise.reject('API error: HTTP 401') }, 'API error: HTTP 401'],
    ['the renewal gives no access token', { desktop_auth_refresh: { access_token: '', refresh_token: 'r' } }, 'no access token'],
    ['the renewed credential is refused too', {}, 'API error: HTTP 401'],
  ])('%s: signed out, saying so', async (_, answers, reason) => {
    await signIn({ list_team_agents: () => Promise.reject('API error: HTTP 401'), ...answers });
    expect([shown('app-screen'), shown('auth-screen')]).toEqual(['none', 'flex']);
    const { uiState } = page();
    expect(uiState.token).toBeNull();
    expect(named('clear_session')).not.toHaveLength(0);
    const said = toasts().filter((t) => t.startsWith('Your session has expired; please sign in again. It could not be renewed: '));
    expect(said).toHaveLength(1);
    expect(said[0]).toContain(reason);
    expect(named('desktop_auth_refresh')).toHaveLength(1);
  });

  test('lists refused at the same moment share one renewal', async () => {
    const refused = (n) => (n === 2 ? Promise.reject('API error: HTTP 401') : []);
    await signIn({ list_team_agents: refused, list_inbox_items: refused });
    const { refreshAgents, refreshInbox } = page();
    await Promise.all([refreshAgents(), refreshInbox()]);
    await settle();
    expect(named('desktop_auth_refresh')).toHaveLength(1);
    expect([named('list_team_agents').length, named('list_inbox_items').length]).toEqual([3, 3]);
    expect(shown('app-screen')).toBe('block');
  });

  test('a refusal of a request made before a sign-out renews nothing', async () => {
    const late = deferred();
    await signIn({ list_team_agents: (n) => (n === 2 ? late.promise : []) });
    page().refreshAgents();
    await settle();
    await page().handleSignOut();
    late.reject('API error: HTTP 401');
    await settle();
    expect(named('desktop_auth_refresh')).toHaveLength(0);
  });
});
