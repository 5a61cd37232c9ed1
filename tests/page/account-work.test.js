// Account work outside the lists (a share, a save, a delete, an action and
// what follows it) against a reply that lands after a sign-out, when the
// next account may already be signed in: it shows nothing and asks nothing
// more. The same work answered before any sign-out shows its outcome, so
// each case is seen to have something to drop. The real modules run on the
// page's real markup; the bridge holds every call until the test answers it.
import { vi } from 'vitest';

import { executeConfirmAction } from '../../ui/src/core/confirm.js';
import { runSignOutHooks } from '../../ui/src/core/lifecycle.js';
import { renderPanel } from '../../ui/src/core/panels.js';
import { uiState } from '../../ui/src/core/state.js';
import { openCreateAgentModal, openRepurposeModal, submitCreateAgent, submitRepurpose } from '../../ui/src/panels/agent-forms.js';
import {
  agentResetRefreshDelayMs,
  confirmDestroyAgent,
  confirmRebootAgent,
  confirmRepairAgent,
  confirmResetAgent,
  refreshAgents,
} from '../../ui/src/panels/agents.js';
import { connectApp, disconnectApp } from '../../ui/src/panels/apps.js';
import {
  confirmDeleteExecute,
  confirmUnshareAllStowbay,
  deleteStowbayFile,
  handleStowbayDateFilter,
  handleStowbaySearch,
  handleStowbayTypeFilter,
  openStowbayFile,
  openStowbayShareModal,
  sendFileTaskExecute,
  sendFileToAgent,
  stowbayGoToPage,
  toggleStowbayShare,
} from '../../ui/src/panels/files.js';
import { ackItem, refreshInbox } from '../../ui/src/panels/inbox.js';
import { addNoteSubmit, deleteNote, openNotesModal } from '../../ui/src/panels/notes.js';
import { quickInvokeFocusDelayMs, showQuickInvoke, submitQuickInvoke, submitQuickTaskFromInput } from '../../ui/src/panels/quick-task.js';
import { uploadPaths } from '../../ui/src/panels/uploads.js';
import { holdingBridge } from './bridge-stand-in.js';
import { loadPage } from './page-markup.js';

let pending;
beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
  pending = holdingBridge();
  loadPage();
  document.getElementById('app-screen').style.display = 'block';
  runSignOutHooks();
  uiState.token = 'first-account';
  uiState.panel = 'agents';
});
afterEach(() => {
  runSignOutHooks();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const byId = (id) => document.getElementById(id);
const toasts = () => [...document.querySelectorAll('.notif')].map((t) => t.textContent);
const hidden = (id) => byId(id).classList.contains('hidden') || byId(id).style.display === 'none';
const MARKER = '<p id="drawn-before">drawn before</p>';

// Each piece of work: how it starts (`prepare` sets up what a user would
// have in front of them; `ask` is a question the user confirms), the command
// whose reply is held, its reply, what it shows on screen besides toasts,
// requests and a drawing of the main area, and the outcomes that are
// followed by anything at all (both unless said).
const WORK = [
  {
    work: 'sharing a file',
    prepare: () => {
      uiState.stowbayFiles = [{ id: 'f1', filename: 'secret.txt', is_public: false }];
    },
    start: () => toggleStowbayShare('f1', false),
    command: 'share_stowbay_file',
    reply: { id: 'f1', filename: 'secret.txt', is_public: true, share_url: 'https://share.test/s/1' },
    shows: () => !hidden('modal-stowbay-share') || byId('modal-stowbay-share-url').value !== '',
  },
  {
    work: 'unsharing a file',
    prepare: () => {
      uiState.stowbayFiles = [{ id: 'f1', filename: 'secret.txt', is_public: true }];
      byId('main-content').innerHTML = `<div id="stowbay-file-list">${MARKER}</div>`;
    },
    start: () => toggleStowbayShare('f1', true),
    command: 'unshare_stowbay_file',
    reply: { id: 'f1', filename: 'secret.txt', is_public: false },
  },
  {
    work: 'unsharing every file',
    prepare: () => {
      uiState.panel = 'files';
      byId('main-content').innerHTML = '<div id="stowbay-file-list"></div>';
    },
    ask: confirmUnshareAllStowbay,
    command: 'unshare_all_stowbay_files',
    reply: 2,
  },
  {
    work: 'deleting a file',
    prepare: () => {
      uiState.panel = 'files';
      deleteStowbayFile('f1', 'secret.txt', 'text/plain');
    },
    start: () => confirmDeleteExecute(),
    command: 'delete_stowbay_file',
    reply: null,
  },
  {
    work: 'uploading',
    prepare: () => {
      byId('main-content').innerHTML = MARKER;
    },
    start: () => uploadPaths(['/home/me/report.txt']),
    command: 'upload_to_stowbay',
    reply: { ok: true, uploaded: [{ filename: 'report.txt' }], failed: [] },
  },
  {
    work: 'opening a file',
    start: () => openStowbayFile('f1', 'secret.txt'),
    command: 'open_stowbay_file',
    reply: null,
    followed: ['fails'],
  },
  {
    work: 'sending a task about a file',
    prepare: () => {
      byId('send-file-task-input').value = 'Summarise secret.txt';
    },
    start: () => sendFileTaskExecute(),
    command: 'submit_to_inbox',
    reply: { ok: true },
  },
  {
    work: 'sending a quick task from the inbox',
    prepare: () => {
      byId('main-content').innerHTML = '<input id="quick-task-input" value="Call back">';
    },
    start: () => submitQuickTaskFromInput(),
    command: 'submit_to_inbox',
    reply: { ok: true },
  },
  {
    work: 'marking an inbox item done',
    prepare: () => {
      byId('main-content').innerHTML = MARKER;
    },
    start: () => ackItem('item-1'),
    command: 'ack_inbox_item',
    reply: null,
  },
  {
    work: 'refreshing the inbox',
    prepare: () => {
      uiState.panel = 'inbox';
      byId('main-content').innerHTML = MARKER;
    },
    start: () => refreshInbox(),
    command: 'list_inbox_items',
    reply: [],
  },
  {
    work: 'refreshing the agents',
    prepare: () => {
      byId('main-content').innerHTML = MARKER;
    },
    start: () => refreshAgents(),
    command: 'list_team_agents',
    reply: [],
  },
  {
    work: 'saving a note',
    prepare: () => {
      openNotesModal('ag-1');
      pending.length = 0;
      byId('notes-new-input').value = 'A note';
    },
    start: () => addNoteSubmit(),
    command: 'create_agent_note',
    reply: null,
    shows: () => byId('notes-error').textContent !== '',
  },
  {
    work: 'deleting a note',
    start: () => deleteNote('ag-1', 'n-1'),
    command: 'delete_agent_note',
    reply: null,
  },
  ...[
    ['rebooting', confirmRebootAgent, 'reboot_agent_instance'],
    ['repairing', confirmRepairAgent, 'repair_agent'],
    ['resetting', confirmResetAgent, 'reset_agent'],
    ['destroying', confirmDestroyAgent, 'destroy_agent'],
  ].map(([what, ask, command]) => ({
    work: `${what} an agent`,
    prepare: () => {
      byId('main-content').innerHTML = MARKER;
    },
    ask: () => ask('ag-1', 'Ada'),
    command,
    reply: null,
  })),
  {
    work: 'renaming an agent',
    prepare: () => {
      openRepurposeModal('ag-1');
      byId('repurpose-name').value = 'Ada';
    },
    start: () => submitRepurpose(),
    command: 'repurpose_agent',
    reply: null,
    shows: () => !hidden('modal-repurpose-agent') && byId('repurpose-error').textContent !== '',
  },
  {
    work: 'adding an agent',
    prepare: () => {
      openCreateAgentModal();
      byId('create-agent-name').value = 'Ada';
      byId('create-agent-username').value = 'ada_bot';
    },
    start: () => submitCreateAgent(),
    command: 'request_managed_bot_agent',
    reply: { creationLink: 'https://t.me/newbot?start=1', requestId: 'r-1' },
    shows: () => byId('create-agent-error').textContent !== '' || uiState.createAgentPollTimer !== null,
  },
  {
    work: 'connecting an app',
    start: () => connectApp('slack'),
    command: 'connect_composio_app',
    reply: 'https://auth.test/authorize?app=slack',
  },
  {
    work: 'disconnecting an app',
    prepare: () => {
      uiState.panel = 'agents';
    },
    ask: () => disconnectApp('acc-1', 'Slack'),
    command: 'disconnect_composio_app',
    reply: null,
  },
];

// Starts the work, holds its call, runs `between`, answers the call as
// `outcome` says and lets every timer and reply that follows run (the
// reset's reload comes 3 s later, while the toasts still show). Returns what
// happened after the answer.
async function run(entry, outcome, between) {
  entry.prepare?.();
  if (entry.ask) {
    entry.ask();
    await vi.advanceTimersByTimeAsync(1000);
    executeConfirmAction();
  } else {
    entry.start();
  }
  await vi.advanceTimersByTimeAsync(0);
  const call = pending.find((c) => c.name === entry.command);
  expect(call, `the ${entry.command} call`).toBeDefined();
  between();
  const toastsBefore = toasts().length;
  const callsBefore = pending.length;
  const marked = byId('drawn-before') !== null;
  if (outcome === 'answers') call.resolve(entry.reply);
  else call.reject('Service unavailable');
  await vi.advanceTimersByTimeAsync(agentResetRefreshDelayMs + 100);
  return {
    toasts: toasts().slice(toastsBefore),
    calls: pending.slice(callsBefore).map((c) => c.name),
    shows: Boolean(entry.shows?.()),
    redrawn: marked && byId('drawn-before') === null,
  };
}

describe.each(WORK)('$work', (entry) => {
  test.each(['answers', 'fails'])('a reply that %s after a sign-out shows nothing and asks nothing more', async (outcome) => {
    const after = await run(entry, outcome, () => {
      runSignOutHooks();
      // The next account signs in before the reply lands.
      uiState.token = 'next-account';
    });
    expect(after.toasts).toEqual([]);
    expect(after.calls).toEqual([]);
    expect(after.shows).toBe(false);
    expect(after.redrawn).toBe(false);
  });

  test.each(entry.followed ?? ['answers', 'fails'])('without a sign-out, a reply that %s is followed up', async (outcome) => {
    const after = await run(entry, outcome, () => undefined);
    const followed = after.toasts.length > 0 || after.calls.length > 0 || after.shows || after.redrawn;
    expect(followed).toBe(true);
  });
});

describe('a sign-out', () => {
  test("starts the files panel afresh for the next account, keeping the page size the user chose", async () => {
    uiState.stowbayPageSize = 50;
    renderPanel('files');
    await vi.advanceTimersByTimeAsync(100);
    const fields = { 'stowbay-search-input': 'tax', 'stowbay-type-filter': 'documents', 'stowbay-date-from': '2026-01-01', 'stowbay-date-to': '2026-02-01' };
    for (const [id, value] of Object.entries(fields)) byId(id).value = value;
    handleStowbaySearch();
    handleStowbayTypeFilter();
    handleStowbayDateFilter();
    uiState.stowbayTotal = 200;
    stowbayGoToPage(3);
    expect(pending.at(-1).args).toMatchObject({ q: 'tax', fileType: 'documents', offset: 100 });

    runSignOutHooks();
    uiState.token = 'next-account';
    renderPanel('files');
    await vi.advanceTimersByTimeAsync(100);
    expect(pending.at(-1)).toEqual({
      name: 'list_stowbay_files',
      args: { q: null, fileType: null, dateFrom: null, dateTo: null, limit: 50 },
      resolve: expect.any(Function),
      reject: expect.any(Function),
    });
    expect(Object.keys(fields).map((id) => byId(id).value)).toEqual(['', '', '', '']);
  });

  test("leaves no panel's own state and no dialog of the account behind", async () => {
    Object.assign(uiState, {
      agents: [{ id: 'ag-1' }],
      stowbayFiles: [{ id: 'f1' }],
      stowbayTotal: 1,
      composioSearch: 'sla',
      selectedConnectedAppSlug: 'slack',
      panel: 'connectAppDetail',
    });
    openStowbayShareModal({ id: 'f1', filename: 'secret.txt', share_url: 'https://share.test/s/1' });
    deleteStowbayFile('f1', 'secret.txt', 'text/plain');
    sendFileToAgent('secret.txt');
    openNotesModal('ag-1');
    openCreateAgentModal();
    openRepurposeModal('ag-1');
    const dialogs = ['modal-stowbay-share', 'confirm-delete-overlay', 'send-file-overlay', 'modal-agent-notes', 'modal-create-agent', 'modal-repurpose-agent'];
    expect(dialogs.filter((id) => !hidden(id))).toEqual(dialogs);

    runSignOutHooks();
    expect(dialogs.filter((id) => !hidden(id))).toEqual([]);
    expect([byId('modal-stowbay-share-filename').textContent, byId('modal-stowbay-share-url').value]).toEqual(['', '']);
    expect(byId('confirm-delete-overlay').dataset.fileId).toBeUndefined();
    const { agents, stowbayFiles, stowbayTotal, composioSearch, selectedConnectedAppSlug, panel } = uiState;
    expect({ agents, stowbayFiles, stowbayTotal, composioSearch, selectedConnectedAppSlug, panel }).toEqual({
      agents: [],
      stowbayFiles: [],
      stowbayTotal: 0,
      composioSearch: '',
      selectedConnectedAppSlug: null,
      panel: 'connectApps',
    });
  });
});

test.each([
  ['the next opening shows it', () => undefined, 'Call the bank'],
  ['after a sign-out, the next account finds the field empty', () => runSignOutHooks(), ''],
])("a Quick Task text put back after a failed send: %s", async (_, between, shown) => {
  showQuickInvoke();
  await vi.advanceTimersByTimeAsync(quickInvokeFocusDelayMs);
  byId('quick-invoke-input').value = 'Call the bank';
  const sending = submitQuickInvoke();
  pending.find((c) => c.name === 'submit_to_inbox').reject('Service unavailable');
  await sending;
  between();
  showQuickInvoke();
  await vi.advanceTimersByTimeAsync(quickInvokeFocusDelayMs);
  expect(byId('quick-invoke-input').value).toBe(shown);
});

test('a sign-out closes an open Quick Task overlay and forgets what was typed in it', async () => {
  showQuickInvoke();
  await vi.advanceTimersByTimeAsync(quickInvokeFocusDelayMs);
  byId('quick-invoke-input').value = 'Draft for the old account';
  runSignOutHooks();
  expect(byId('quick-invoke-overlay').style.display).toBe('none');
  expect(byId('quick-invoke-input').value).toBe('');
});

describe('the agent forms', () => {
  function submitFilledForm() {
    openCreateAgentModal();
    byId('create-agent-name').value = 'Ada';
    byId('create-agent-username').value = 'ada_bot';
    submitCreateAgent();
  }
  const callOf = (name) => pending.find((c) => c.name === name);

  test('a sign-out while the creation link is being opened starts no poll and says nothing', async () => {
    submitFilledForm();
    await vi.advanceTimersByTimeAsync(0);
    callOf('request_managed_bot_agent').resolve({ creationLink: 'https://t.me/newbot?start=1', requestId: 'r-1' });
    await vi.advanceTimersByTimeAsync(0);
    const opening = callOf('shell.open');
    expect(opening.args).toEqual({ url: 'https://t.me/newbot?start=1' });
    runSignOutHooks();
    uiState.token = 'next-account';
    const toastsBefore = toasts().length;
    opening.resolve(null);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(uiState.createAgentPollTimer).toBeNull();
    expect(callOf('poll_managed_bot_request')).toBeUndefined();
    expect(toasts().slice(toastsBefore)).toEqual([]);
  });

  // Each form: a first attempt sent, the form opened again (for another
  // agent, for Rename), what the opened form shows, and its error line.
  const FORMS = [
    ['Add Agent', submitFilledForm, openCreateAgentModal, 'request_managed_bot_agent', 'modal-create-agent', () => byId('create-agent-name').value, '', 'create-agent-error'],
    [
      'Rename / Repurpose',
      () => {
        uiState.agents = [
          { id: 'ag-1', display_name: 'Ada' },
          { id: 'ag-2', display_name: 'Grace' },
        ];
        openRepurposeModal('ag-1');
        byId('repurpose-name').value = 'Ada Lovelace';
        submitRepurpose();
      },
      () => openRepurposeModal('ag-2'),
      'repurpose_agent',
      'modal-repurpose-agent',
      () => [byId('repurpose-agent-id').value, byId('repurpose-name').value].join(' '),
      'ag-2 Grace',
      'repurpose-error',
    ],
  ];

  test.each(FORMS)("%s: an earlier attempt's refusal is not written into the form opened again", async (_, submit, reopen, command, form, _shows, _opened, errorLine) => {
    submit();
    await vi.advanceTimersByTimeAsync(0);
    reopen();
    callOf(command).reject('QUANTITY_CONFIRM:2:3');
    await vi.advanceTimersByTimeAsync(0);
    expect(hidden(form)).toBe(false);
    expect(byId(errorLine).textContent).toBe('');
  });

  test.each(FORMS)("%s: an earlier attempt's success does not close the form opened again", async (_, submit, reopen, command, form, shows, opened) => {
    submit();
    await vi.advanceTimersByTimeAsync(0);
    reopen();
    callOf(command).resolve({});
    await vi.advanceTimersByTimeAsync(0);
    expect(hidden(form)).toBe(false);
    expect(shows()).toBe(opened);
  });
});
