// The connected apps follow the account: loaded after every sign-in and when
// their grid opens, emptied at sign-out.
import { runSignOutHooks } from '../../ui/src/core/lifecycle.js';
import { panelFadeDelayMs, switchPanel } from '../../ui/src/core/panels.js';
import { uiState } from '../../ui/src/core/state.js';
import * as apps from '../../ui/src/panels/apps.js';
import { enterSignedIn } from '../../ui/src/session/startup.js';

const TOOLKITS = [
  { slug: 'github', name: 'GitHub', is_connected: true, connected_accounts: [{ id: 'ca-1' }] },
  { slug: 'slack', name: 'Slack', is_connected: false },
];

let calls;
beforeEach(() => {
  calls = [];
  window.quorvaneShell = {
    invoke: (name, args) => {
      calls.push(name);
      return Promise.resolve(name === 'list_composio_toolkits' ? TOOLKITS : name === 'list_inbox_items' ? [] : null);
    },
  };
  document.body.innerHTML = '<div id="sidebar-connected-apps"></div><main id="main-content"></main>';
  uiState.token = 'token';
  runSignOutHooks();
});
afterEach(() => {
  uiState.token = null;
});

const settle = async () => {
  for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
};
const texts = (selector) => [...document.querySelectorAll(selector)].map((e) => e.textContent);

test('a sign-in loads the apps into the sidebar', async () => {
  uiState.panel = 'agents';
  await enterSignedIn();
  await settle();
  expect(calls).toContain('list_composio_toolkits');
  expect(texts('.sidebar-app-name')).toEqual(['GitHub']);
});

test('opening the grid loads the apps and shows them', async () => {
  vi.useFakeTimers();
  switchPanel('connectApps');
  await vi.advanceTimersByTimeAsync(panelFadeDelayMs);
  vi.useRealTimers();
  await settle();
  expect(calls.filter((c) => c === 'list_composio_toolkits')).toHaveLength(1);
  expect(texts('.toolkit-card-name')).toEqual(['GitHub', 'Slack']);
});

test('a sign-out empties the sidebar and the grid', async () => {
  await apps.loadComposioToolkits();
  expect(texts('.sidebar-app-name')).toEqual(['GitHub']);
  runSignOutHooks();
  expect(texts('.sidebar-app-name')).toEqual([]);
  expect([uiState.composioToolkits, uiState.connectedApps]).toEqual([[], []]);
  expect(apps.renderToolkitGrid(uiState.composioToolkits, uiState.composioToolkits, false).text).toContain('App connections not available');
});

test('the grid says "Loading…" while its load runs and "App connections not available" once it failed', async () => {
  let fail;
  window.quorvaneShell.invoke = (name) =>
    name === 'list_composio_toolkits' ? new Promise((_, reject) => (fail = reject)) : Promise.resolve(null);
  const grid = () => document.getElementById('composio-toolkit-container')?.textContent.trim();
  vi.useFakeTimers();
  switchPanel('connectApps');
  await vi.advanceTimersByTimeAsync(panelFadeDelayMs);
  vi.useRealTimers();
  expect(grid()).toBe('Loading…');
  fail('Network error: connection refused');
  await settle();
  expect(grid()).toBe('App connections not available');
  expect(texts('.sidebar-app-name')).toEqual([]);
});
