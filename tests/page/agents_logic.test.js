// The agents side's own rules with the bridge stood in for: the "404" rule
// of loadAgents and its newest-reply rule, the managed-bot poll's timers,
// and the desktop-notification switch's permission request.
import { runSignOutHooks } from '../../ui/src/core/lifecycle.js';
import { STORAGE_KEYS, uiState } from '../../ui/src/core/state.js';
import { startCreateAgentPoll } from '../../ui/src/panels/agent-forms.js';
import { confirmArmDelayMs, executeConfirmAction } from '../../ui/src/core/confirm.js';
import { agentDisplayName, confirmResetAgent, isAgentReady, loadAgents } from '../../ui/src/panels/agents.js';
import { toggleDesktopNotifications } from '../../ui/src/panels/settings.js';
import { holdingBridge, settle } from './bridge-stand-in.js';
import { CONFIRM_DIALOG } from './page-markup.js';

// Each call of a command is answered when the test says so.
let pending;
const callsOf = (name) => pending.filter((c) => c.name === name);
const toasts = () => [...document.querySelectorAll('.notif')].map((t) => t.textContent);

beforeEach(() => {
  pending = holdingBridge();
  document.body.innerHTML = '<main id="main-content"></main>';
  uiState.agents = [];
  uiState.panel = 'inbox';
  localStorage.clear();
});

describe('agent state', () => {
  test.each([
    [{ status: 'ACTIVE', setup_step: 'Active', agent_id: 'r' }, true],
    [{ status: 'active', setup_step: 'telegram', agent_id: 'r' }, false],
    [{ status: 'active', setup_step: 'active', agent_id: '' }, false],
    [{ status: null, setup_step: null, agent_id: null }, false],
  ])('%j ready: %s', (agent, ready) => {
    expect(isAgentReady(agent)).toBe(ready);
  });

  test.each([
    [{ display_name: 'Ada', agent_nickname: 'Nick' }, 'Ada'],
    [{ display_name: '', agent_nickname: 'Nick' }, 'Nick'],
    [{ display_name: null, agent_nickname: '' }, 'Agent'],
  ])('%j is called %s', (agent, name) => {
    expect(agentDisplayName(agent)).toBe(name);
  });
});

describe('loadAgents', () => {
  test.each([
    ['API error: HTTP 404', true],
    ['not_authenticated', false],
    ['API error: HTTP 401', false],
    ['Network error: timed out (404 bytes)', false],
    ['Network error: Could not connect to server (http://127.0.0.1:40400/desktop/agents)', false],
    ['API error: HTTP 4040', false],
    ['API error: HTTP 404 ', false],
    ['', false],
  ])('a failure "%s" empties the list and answers %s', async (error, answer) => {
    uiState.agents = [{ id: 'old' }];
    const loading = loadAgents();
    callsOf('list_team_agents')[0].reject(error);
    expect(await loading).toBe(answer);
    expect(uiState.agents).toEqual([]);
  });

  test('an older reply that arrives last does not replace the newer list', async () => {
    const older = loadAgents();
    const newer = loadAgents();
    const [first, second] = callsOf('list_team_agents');
    second.resolve([{ id: 'new' }]);
    expect(await newer).toBe(true);
    first.resolve([{ id: 'old' }]);
    expect(await older).toBe(true);
    expect(uiState.agents).toEqual([{ id: 'new' }]);
  });

  test('a list asked for before a sign-out is not kept', async () => {
    const loading = loadAgents();
    runSignOutHooks();
    callsOf('list_team_agents')[0].resolve([{ id: 'other-account' }]);
    await loading;
    expect(uiState.agents).toEqual([]);
  });
});

describe('Reset', () => {
  test('runs only once confirmed, and reloads the list 3 seconds after it was sent', async () => {
    vi.useFakeTimers();
    document.body.innerHTML += CONFIRM_DIALOG;
    confirmResetAgent(`a"'1`, `x');alert(1);//`);
    expect(document.getElementById('modal-confirm-title').textContent).toBe(`Reset "x');alert(1);//"?`);
    expect(pending).toEqual([]);
    vi.advanceTimersByTime(confirmArmDelayMs);
    executeConfirmAction();
    expect(callsOf('reset_agent').map((c) => c.args)).toEqual([{ agentId: `a"'1` }]);
    callsOf('reset_agent')[0].resolve(null);
    await vi.advanceTimersByTimeAsync(2999);
    expect(toasts()).toEqual(['✓Reset initiated']);
    expect(callsOf('list_team_agents')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(callsOf('list_team_agents')).toHaveLength(1);
    vi.useRealTimers();
  });
});

describe('managed-bot poll', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    runSignOutHooks();
    vi.useRealTimers();
  });

  test("a replaced poll's late answer neither toasts nor stops the new poll", async () => {
    startCreateAgentPoll('req-old');
    vi.advanceTimersByTime(5000);
    const [oldPoll] = callsOf('poll_managed_bot_request');
    startCreateAgentPoll('req-new');
    const current = uiState.createAgentPollTimer;
    oldPoll.resolve({ status: 'completed' });
    await vi.advanceTimersByTimeAsync(0);
    expect(toasts()).toEqual([]);
    expect(uiState.createAgentPollTimer).toBe(current);
    await vi.advanceTimersByTimeAsync(5000);
    expect(callsOf('poll_managed_bot_request').map((c) => c.args.requestId)).toEqual(['req-old', 'req-new']);
  });

  test('the 61st tick stops the poll without a message; failed calls do not stop it', async () => {
    startCreateAgentPoll('req');
    for (let i = 0; i < 61; i++) {
      await vi.advanceTimersByTimeAsync(5000);
      callsOf('poll_managed_bot_request').at(-1).reject('Network error: down');
    }
    expect(callsOf('poll_managed_bot_request')).toHaveLength(60);
    expect(uiState.createAgentPollTimer).toBeNull();
    expect(toasts()).toEqual([]);
  });

  test('an error answer ends the poll with its message; a sign-out ends it silently', async () => {
    startCreateAgentPoll('req');
    await vi.advanceTimersByTimeAsync(5000);
    callsOf('poll_managed_bot_request')[0].resolve({ status: 'error', error_message: '<b>taken</b>' });
    await vi.advanceTimersByTimeAsync(0);
    expect(toasts()).toEqual(['✕Agent creation failed: <b>taken</b>']);
    expect(uiState.createAgentPollTimer).toBeNull();

    startCreateAgentPoll('req-2');
    runSignOutHooks();
    expect(uiState.createAgentPollTimer).toBeNull();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(callsOf('poll_managed_bot_request')).toHaveLength(1);
  });
});

describe('desktop notifications switch', () => {
  const prefs = () => JSON.parse(localStorage.getItem(STORAGE_KEYS.notifPrefs));

  test.each([
    ['already allowed: no request', true, null, true, 'Desktop notifications enabled', 'granted'],
    ['allowed when asked', false, () => 'granted', true, 'Desktop notifications enabled', 'granted'],
    ['refused', false, () => 'denied', false, 'Desktop notifications were not enabled', 'denied'],
    ['no answer', false, () => '', false, 'Desktop notifications were not enabled', 'denied'],
    ['the request fails', false, () => { throw new Error('no service'); }, false,
      'Could not request notification permission: Error: no service', 'unknown'],
  ])('%s', async (_what, granted, answer, enabled, toast, state) => {
    const asked = toggleDesktopNotifications(true);
    // The shell is asked for the permission first, and asked to grant it
    // only when it is not granted yet.
    await settle();
    callsOf('notification.isPermissionGranted').forEach((c) => c.resolve(granted));
    await settle();
    for (const call of callsOf('notification.requestPermission')) {
      try {
        call.resolve(answer());
      } catch (error) {
        call.reject(error);
      }
    }
    await asked;
    expect(prefs().desktopEnabled).toBe(enabled);
    expect(toasts().at(-1)).toContain(toast);
    expect(uiState.notificationPermission).toBe(state);
    expect(callsOf('notification.requestPermission').length).toBe(answer ? 1 : 0);
  });
});
