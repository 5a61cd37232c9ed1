// Links the service chooses open only when they are web addresses holding no
// control or direction character, and the Add Agent request's late success
// still opens its link and starts its poll.
import { vi } from 'vitest';

import { openServiceLink } from '../../ui/src/core/bridge.js';
import { closeModal } from '../../ui/src/core/confirm.js';
import { runSignOutHooks } from '../../ui/src/core/lifecycle.js';
import { uiState } from '../../ui/src/core/state.js';
import { openCreateAgentModal, stopCreateAgentPoll, submitCreateAgent } from '../../ui/src/panels/agent-forms.js';
import { openTelegramChat } from '../../ui/src/panels/agents.js';
import { connectApp } from '../../ui/src/panels/apps.js';
import { recordingBridge } from './bridge-stand-in.js';

const CREATE_FORM = `<div id="modal-create-agent" class="hidden">
  <input id="create-agent-name" /><input id="create-agent-username" />
  <div id="create-agent-roles-chips"></div><input id="create-agent-roles" type="hidden" />
  <textarea id="create-agent-desc"></textarea><div id="create-agent-error"></div>
  <button id="create-agent-submit-btn" type="button">Create Agent</button>
</div>`;

let calls;
let answers;
beforeEach(() => {
  vi.useFakeTimers();
  answers = {};
  calls = recordingBridge((name) => {
    const answer = answers[name];
    return typeof answer === 'function' ? answer() : (answer ?? null);
  });
  document.body.innerHTML = `<main id="main-content"></main>${CREATE_FORM}`;
  uiState.token = 'token';
  uiState.panel = 'inbox';
});

afterEach(() => {
  stopCreateAgentPoll();
  uiState.token = null;
  vi.useRealTimers();
});

const opened = () => calls.filter((c) => c.name === 'shell.open').map((c) => c.args.url);
const toasts = () => [...document.querySelectorAll('.notif')].map((t) => t.textContent.trim());

describe('a link chosen by the service', () => {
  test.each([
    ['https://auth.example.test/connect?x=1', 'https://auth.example.test/connect?x=1'],
    ['HTTP://Example.test', 'http://example.test/'],
    // Next to the refused ranges: a no-break space, and a format character
    // that is no direction control.
    ['https://a.example.test/a\u00A0b\u2065', 'https://a.example.test/a%C2%A0b%E2%81%A5'],
  ])('%j opens as %s', async (link, url) => {
    await openServiceLink(link);
    expect(opened()).toEqual([url]);
  });

  test.each([
    ['mailto:me@example.test?attach=/etc/shadow', '(mailto:)'],
    ['file:///home/me/.ssh/id_rsa', '(file:)'],
    ['javascript:alert(1)', '(javascript:)'],
    ['quorvane://stowbay/upload?paths=/etc/shadow', '(quorvane:)'],
    ['/relative/path', 'not a valid address'],
    ['', 'not a valid address'],
    // The address parser would drop a tab or a line break without a word.
    ['https://a.example.test/ad\tmin', 'holds a control character (U+0009)'],
    ['https://a.example.test/\nhttps://b.example.test', 'holds a control character (U+000A)'],
    ['\u0000https://a.example.test/', 'holds a control character (U+0000)'],
    ['https://a.example.test/\u007F', 'holds a control character (U+007F)'],
    ['https://a.example.test/\u0085', 'holds a control character (U+0085)'],
    ['https://a.example.test/\u009F', 'holds a control character (U+009F)'],
    ['mailto:x\u202E', 'holds a direction-control character (U+202E)'],
    ...[0x061c, 0x200e, 0x200f, 0x202a, 0x202b, 0x202c, 0x202d, 0x202e, 0x2066, 0x2067, 0x2068, 0x2069].map((code) => {
      const name = `U+${code.toString(16).toUpperCase().padStart(4, '0')}`;
      return [`https://a.example.test/invoice${String.fromCharCode(code)}fdp.exe`, `holds a direction-control character (${name})`];
    }),
  ])('%j is refused, saying why, and nothing opens', async (link, why) => {
    await expect(openServiceLink(link)).rejects.toContain(why);
    expect(opened()).toEqual([]);
  });

  test.each([
    ['mailto:me@example.test?attach=/etc/shadow', 'is not an http or https address (mailto:)'],
    ['https://auth.example.test/\u202Egro.elpmaxe', 'holds a direction-control character (U+202E)'],
  ])("a connected app's redirect %j opens nothing and fails the connection, saying why", async (redirect, why) => {
    answers.connect_composio_app = redirect;
    await connectApp('gmail');
    expect(opened()).toEqual([]);
    expect(toasts()).toContain(`✕Failed to connect: the service sent a link that ${why}`);
  });

  test.each([
    ['ada\u202Etob', 'holds a direction-control character (U+202E)'],
    ['ada\tbot', 'holds a control character (U+0009)'],
  ])("a bot's chat %j opens nothing and says why", async (username, why) => {
    openTelegramChat(username);
    await vi.advanceTimersByTimeAsync(0);
    expect(opened()).toEqual([]);
    expect(toasts()).toEqual([`✕Could not open the Telegram chat: the service sent a link that ${why}`]);
  });

  test.each([
    ['opens at its address', null],
    ['says nothing when no browser starts', 'Failed to open https://t.me/ada_bot: Operation not supported'],
  ])("a bot's chat %s", async (_, shellFailure) => {
    if (shellFailure) answers['shell.open'] = () => Promise.reject(shellFailure);
    openTelegramChat('ada_bot');
    await vi.advanceTimersByTimeAsync(0);
    expect(opened()).toEqual(['https://t.me/ada_bot']);
    expect(toasts()).toEqual([]);
  });

  test('a creation link that is not a web address opens nothing and starts no poll', async () => {
    answers.request_managed_bot_agent = { creationLink: 'file:///etc/passwd', requestId: 'r-1' };
    openCreateAgentModal();
    document.getElementById('create-agent-name').value = 'Sales';
    document.getElementById('create-agent-username').value = 'sales_bot';
    await submitCreateAgent();
    expect(opened()).toEqual([]);
    expect(toasts()).toEqual(['✕Could not open the Telegram link: the service sent a link that is not an http or https address (file:)']);
    expect(uiState.createAgentPollTimer).toBeNull();
  });
});

describe('an Add Agent request answered after the form was closed', () => {
  function requestHeld() {
    let answer;
    answers.request_managed_bot_agent = () => new Promise((resolve) => (answer = resolve));
    openCreateAgentModal();
    document.getElementById('create-agent-name').value = 'Sales';
    document.getElementById('create-agent-username').value = 'sales_bot';
    const submitted = submitCreateAgent();
    closeModal('modal-create-agent');
    return { submitted, answer: (reply) => answer(reply) };
  }

  test('still opens the creation link and polls until the agent exists, with its toasts', async () => {
    const { submitted, answer } = requestHeld();
    answers.poll_managed_bot_request = { status: 'completed' };
    answers.list_team_agents = [];
    answer({ creation_link: 'https://t.example.test/newbot/x', request_id: 'r-7' });
    await submitted;
    expect(opened()).toEqual(['https://t.example.test/newbot/x']);
    expect(toasts()).toEqual(['›Follow the Telegram prompts to finish creating your agent.']);
    await vi.advanceTimersByTimeAsync(5000);
    expect(calls.filter((c) => c.name === 'poll_managed_bot_request').map((c) => c.args)).toEqual([{ requestId: 'r-7' }]);
    expect(toasts()).toContain('✓New agent created and ready!');
    expect(document.getElementById('create-agent-submit-btn').textContent).toBe('Create Agent');
  });

  test('opens nothing when the user signed out meanwhile', async () => {
    const { submitted, answer } = requestHeld();
    runSignOutHooks();
    answer({ creationLink: 'https://t.example.test/newbot/x', requestId: 'r-8' });
    await submitted;
    expect(opened()).toEqual([]);
    expect(uiState.createAgentPollTimer).toBeNull();
  });

  test('leaves a form opened anew meanwhile open', async () => {
    const { submitted, answer } = requestHeld();
    openCreateAgentModal();
    answer({ creationLink: 'https://t.example.test/newbot/x' });
    await submitted;
    expect(opened()).toEqual(['https://t.example.test/newbot/x']);
    expect(document.getElementById('modal-create-agent').classList.contains('hidden')).toBe(false);
  });
});
