// The connected apps follow the account: loaded after every sign-in and when
// their grid opens, emptied at sign-out.
import { runSignOutHooks } from '../../ui/src/core/lifecycle.js';
import { panelFadeDelayMs, switchPanel } from '../../ui/src/core/panels.js';
import { uiState } from '../../ui/src/core/state.js';
import * as apps from '../../ui/src/panels/apps.js';
import { enterSignedIn } from '../../ui/src/session/startup.js';
import { deferred, recordingBridge, settle } from './bridge-stand-in.js';

const TOOLKITS = [
  { slug: 'github', name: 'GitHub', is_connected: true, connected_accounts: [{ id: 'ca-1' }] },
  { slug: 'slack', name: 'Slack', is_connected: false },
];

let calls;
// The apps list's answer: the toolkits, unless a case holds it.
let toolkits;
const asked = (name) => calls.filter((c) => c.name === name);
beforeEach(() => {
  vi.useFakeTimers();
  toolkits = () => TOOLKITS;
  calls = recordingBridge((name) => (name === 'list_composio_toolkits' ? toolkits() : name === 'list_inbox_items' ? [] : null));
  document.body.innerHTML = '<div id="sidebar-connected-apps"></div><main id="main-content"></main>';
  uiState.token = 'token';
  runSignOutHooks();
});
afterEach(() => {
  uiState.token = null;
  vi.useRealTimers();
});

const texts = (selector) => [...document.querySelectorAll(selector)].map((e) => e.textContent);

test('a sign-in loads the apps into the sidebar', async () => {
  uiState.panel = 'agents';
  await enterSignedIn();
  await settle();
  expect(asked('list_composio_toolkits')).toHaveLength(1);
  expect(texts('.sidebar-app-name')).toEqual(['GitHub']);
});

test('opening the grid loads the apps and shows them', async () => {
  switchPanel('connectApps');
  await vi.advanceTimersByTimeAsync(panelFadeDelayMs);
  await settle();
  expect(asked('list_composio_toolkits')).toHaveLength(1);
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
  const reply = deferred();
  toolkits = () => reply.promise;
  const grid = () => document.getElementById('composio-toolkit-container')?.textContent.trim();
  switchPanel('connectApps');
  await vi.advanceTimersByTimeAsync(panelFadeDelayMs);
  expect(grid()).toBe('Loading…');
  reply.reject('Network error: connection refused');
  await settle();
  expect(grid()).toBe('App connections not available');
  expect(texts('.sidebar-app-name')).toEqual([]);
});
