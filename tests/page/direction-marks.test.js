// Service texts are shown with their direction-control characters as visible
// marks, so a right-to-left override cannot make "invoice<RLO>fdp.exe" read
// as "invoiceexe.pdf": checked through the real drawing routines of each
// place that shows such a text, tooltips included. What goes back to the
// service, and a field being edited, keeps its exact characters.
import { vi } from 'vitest';

import { openGenericConfirm } from '../../ui/src/core/confirm.js';
import { html, visibleText } from '../../ui/src/core/markup.js';
import { uiState } from '../../ui/src/core/state.js';
import { showToast } from '../../ui/src/core/toast.js';
import { openCreateAgentModal, openRepurposeModal, submitCreateAgent, submitRepurpose } from '../../ui/src/panels/agent-forms.js';
import { confirmDestroyAgent, renderAgentRow } from '../../ui/src/panels/agents.js';
import { disconnectApp, renderConnectAppDetail, renderConnectAppsPanel, renderSidebarConnectedApps, renderToolkitGrid } from '../../ui/src/panels/apps.js';
import { deleteStowbayFile, openStowbayShareModal, renderFilesPanel, renderStowbayFileList } from '../../ui/src/panels/files.js';
import { renderInboxItem } from '../../ui/src/panels/inbox.js';
import { addNoteSubmit, openNotesModal, renderNote } from '../../ui/src/panels/notes.js';
import { notifyDesktop } from '../../ui/src/panels/polls.js';
import { startBrowserAuth } from '../../ui/src/session/signin.js';
import { renderTaskCard, renderTasksPanel, tasksState } from '../../ui/src/tasks/board.js';
import { tasksCopyTaskId } from '../../ui/src/tasks/editor.js';
import { showTasksError } from '../../ui/src/tasks/store.js';
import { recordingBridge } from './bridge-stand-in.js';
import { CONFIRM_DIALOG, loadPage } from './page-markup.js';

const NAME = 'invoice\u202Efdp.exe';
const SHOWN = 'invoice⟪U+202E⟫fdp.exe';
const DIRECTION_SET = [0x061c, 0x200e, 0x200f, 0x202a, 0x202b, 0x202c, 0x202d, 0x202e, 0x2066, 0x2067, 0x2068, 0x2069];
const CONTROLS = new RegExp(`[${DIRECTION_SET.map((code) => String.fromCharCode(code)).join('')}]`);

describe('visibleText', () => {
  test.each([
    [
      "each of Unicode's bidirectional controls",
      DIRECTION_SET.map((code) => String.fromCharCode(code)).join(''),
      '⟪U+061C⟫⟪U+200E⟫⟪U+200F⟫⟪U+202A⟫⟪U+202B⟫⟪U+202C⟫⟪U+202D⟫⟪U+202E⟫⟪U+2066⟫⟪U+2067⟫⟪U+2068⟫⟪U+2069⟫',
    ],
    ['the override inside a file name', NAME, SHOWN],
    ['right-to-left letters stay, the marks among them are shown', 'שלום\u200F عربي\u200E', 'שלום⟪U+200F⟫ عربي⟪U+200E⟫'],
    ['the format characters around the set stay', '\u061B\u200D\u2029\u2065\u206A', '\u061B\u200D\u2029\u2065\u206A'],
    ['null', null, ''],
    ['a number', 0, '0'],
  ])('%s', (_, text, shown) => {
    expect(visibleText(text)).toBe(shown);
  });

  // The row cuts the name (cutFileName) and only then marks it; the order
  // inside the html template, which cuts and marks every readable text, is
  // held in long-texts.test.js.
  test("a file row cuts a long name before it marks it: the mark stays whole and the row shows the true extension", () => {
    document.body.innerHTML = '<div id="stowbay-file-list"></div>';
    const long = `${'a'.repeat(40)}${'b'.repeat(10)}\u202E${'c'.repeat(5)}fdp.exe`;
    renderStowbayFileList([{ id: 'f1', filename: long }]);
    expect(document.querySelector('.file-name').textContent).toBe(`${'a'.repeat(26)}…${'b'.repeat(8)}⟪U+202E⟫cccccfdp.exe`);
  });
});

// Everything a person reads in a drawing: its text and its tooltips.
function readable(host) {
  const attributes = [...host.querySelectorAll('[title], [alt], [aria-label]')].flatMap((el) =>
    ['title', 'alt', 'aria-label'].map((name) => el.getAttribute(name) ?? ''),
  );
  return [host.textContent, ...attributes].join('\n');
}

function drawn(markup) {
  const host = document.createElement('div');
  host.innerHTML = String(markup);
  return host;
}

describe('a name holding a right-to-left override shows the mark, not a false extension', () => {
  beforeEach(() => {
    document.body.innerHTML = '';
  });

  test.each([
    [
      'a file row, its tooltip included',
      () => {
        document.body.innerHTML = '<div id="stowbay-file-list"></div>';
        Object.assign(uiState, { stowbayTotal: 1, stowbayPageSize: 25, stowbayPage: 1 });
        renderStowbayFileList([{ id: 'f1', filename: NAME, mime_type: 'application/pdf' }]);
        return document.getElementById('stowbay-file-list');
      },
    ],
    ['an agent row', () => drawn(renderAgentRow({ id: 'a1', display_name: NAME, status: 'active' }))],
    [
      "an agent's confirm title",
      () => {
        document.body.innerHTML = CONFIRM_DIALOG;
        confirmDestroyAgent('a1', NAME);
        return document.getElementById('modal-confirm-title');
      },
    ],
    [
      'a task card: title, tag and assignee',
      () => {
        tasksState.meta = { agents: [{ id: 'a1', display_name: NAME }], members: [], tags: [] };
        return drawn(renderTaskCard({ id: 't1', title: NAME, tags: [NAME], assignee_agent_id: 'a1' }));
      },
    ],
    ['an app card', () => drawn(renderToolkitGrid([{ slug: 'x', name: NAME }], [{ slug: 'x', name: NAME }], false))],
    [
      'a connected app in the sidebar, its tooltips included',
      () => {
        document.body.innerHTML = '<div id="sidebar-connected-apps"></div>';
        uiState.connectedApps = [{ slug: 'x', name: NAME, connected_accounts: [{ id: 'c1' }] }];
        renderSidebarConnectedApps();
        return document.getElementById('sidebar-connected-apps');
      },
    ],
    [
      "an app's page and its disconnect question",
      () => {
        uiState.composioToolkits = [{ slug: 'x', name: NAME, connected_accounts: [] }];
        const page = drawn(renderConnectAppDetail('x'));
        document.body.innerHTML = CONFIRM_DIALOG;
        disconnectApp('c1', NAME);
        page.append(document.getElementById('modal-confirm'));
        return page;
      },
    ],
    [
      'any question, such as the upload question naming a local file',
      () => {
        document.body.innerHTML = CONFIRM_DIALOG;
        openGenericConfirm(`Upload ${NAME}?`, `Quorvane was asked to upload this file:\n/home/user/${NAME}`, () => {});
        return document.getElementById('modal-confirm');
      },
    ],
    ['a note: its text and its author', () => drawn(renderNote('a1', { id: 'n1', content: NAME, created_by_email: NAME }))],
    ['a toast', () => showToast(`Opening ${NAME}…`)],
  ])('%s', (_, draw) => {
    const text = readable(draw());
    expect(text).toContain(SHOWN);
    expect(text).not.toMatch(CONTROLS);
  });
});

describe('the html template', () => {
  test('marks what people read and keeps what the page reads back', () => {
    const host = drawn(
      html`<div data-id="${NAME}" id="row-${NAME}" class="x" title="${NAME}"><input value="${NAME}" placeholder="${NAME}" aria-label="${NAME}"><img src="${NAME}" alt="${NAME}"><a href="${NAME}">${NAME}</a><option value='${NAME}'>${[html`<b>${NAME}</b>`]}</option></div>`,
    );
    const row = host.firstElementChild;
    const input = host.querySelector('input');
    expect([row.dataset.id, row.id, input.value, host.querySelector('img').getAttribute('src'), host.querySelector('a').getAttribute('href'), host.querySelector('option').value]).toEqual([
      NAME,
      `row-${NAME}`,
      NAME,
      NAME,
      NAME,
      NAME,
    ]);
    expect([row.title, input.placeholder, input.getAttribute('aria-label'), host.querySelector('img').alt, host.querySelector('a').textContent, host.querySelector('b').textContent]).toEqual([
      SHOWN,
      SHOWN,
      SHOWN,
      SHOWN,
      SHOWN,
      SHOWN,
    ]);
  });
});

describe('every other service text shows its direction controls as marks', () => {
  let calls;
  let answers;
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = '';
    localStorage.clear();
    answers = {};
    calls = recordingBridge((name) => {
      const answer = answers[name];
      return typeof answer === 'function' ? answer() : (answer ?? null);
    });
    uiState.token = 'token';
  });
  afterEach(() => {
    uiState.token = null;
    vi.useRealTimers();
  });
  const refuse = (text) => () => Promise.reject(text);

  // Each case draws through the page's own routine and gives the places that
  // must each show the mark: elements (their text and tooltips) or texts.
  test.each([
    [
      "an agent's status, in its tag and beside it",
      () => {
        const row = drawn(renderAgentRow({ id: 'a1', display_name: 'Ada', status: NAME }));
        return [row.querySelector('.inbox-tag'), row.querySelector('.agent-side-text')];
      },
    ],
    [
      "a file's size tag and type",
      () => {
        document.body.innerHTML = '<div id="stowbay-file-list"></div>';
        Object.assign(uiState, { stowbayTotal: 1, stowbayPageSize: 25, stowbayPage: 1 });
        renderStowbayFileList([{ id: 'f1', filename: 'a.pdf', file_size_formatted: NAME, mime_type: NAME }]);
        return [...document.querySelectorAll('.file-row .inbox-item-meta > span')].slice(0, 2);
      },
    ],
    [
      "an app account's status and label",
      () => {
        uiState.composioToolkits = [{ slug: 'x', name: 'X', connected_accounts: [{ id: 'c1', display_label: NAME, status: NAME }] }];
        const page = drawn(renderConnectAppDetail('x'));
        return [page.querySelector('.app-account .inbox-tag'), page.querySelector('.app-account .inbox-item-text')];
      },
    ],
    [
      'the Add Agent error line',
      async () => {
        loadPage();
        answers.request_managed_bot_agent = refuse(NAME);
        openCreateAgentModal();
        document.getElementById('create-agent-name').value = 'Sales';
        document.getElementById('create-agent-username').value = 'sales_bot';
        await submitCreateAgent();
        return [document.getElementById('create-agent-error')];
      },
    ],
    [
      'the Rename error line',
      async () => {
        loadPage();
        uiState.agents = [{ id: 'a1', display_name: 'Ada' }];
        answers.repurpose_agent = refuse(NAME);
        openRepurposeModal('a1');
        await submitRepurpose();
        return [document.getElementById('repurpose-error')];
      },
    ],
    [
      "the notes' error line and a failed list",
      async () => {
        loadPage();
        answers.list_agent_notes = refuse(NAME);
        answers.create_agent_note = refuse(NAME);
        await openNotesModal('a1');
        document.getElementById('notes-new-input').value = 'Call back';
        await addNoteSubmit();
        return [document.getElementById('notes-error'), document.getElementById('notes-list')];
      },
    ],
    [
      "the share dialog's file name",
      () => {
        loadPage();
        openStowbayShareModal({ id: 'f1', filename: NAME, share_url: 'https://s.example.test/f1' });
        return [document.getElementById('modal-stowbay-share-filename')];
      },
    ],
    [
      "the delete overlay's name",
      () => {
        loadPage();
        deleteStowbayFile('f1', NAME, 'application/pdf');
        return [document.getElementById('confirm-delete-name')];
      },
    ],
    [
      'the tag filter: its labels, and the one chosen',
      () => {
        Object.assign(tasksState, { meta: { agents: [], members: [], tags: [NAME, 'plain'] }, filterTag: NAME });
        const panel = drawn(renderTasksPanel());
        Object.assign(tasksState, { filterTag: '' });
        return [panel.querySelectorAll('#tasks-filter-tag .task-picker-option')[1], panel.querySelector('#tasks-filter-tag .task-picker-trigger-label')];
      },
    ],
    [
      "the tasks board's error banner",
      () => {
        const panel = drawn(renderTasksPanel());
        document.body.append(panel);
        showTasksError(`Could not load tasks: ${NAME}`);
        return [document.getElementById('tasks-error')];
      },
    ],
    [
      "a copied task id, in the copy button's tooltip",
      async () => {
        document.body.innerHTML = '<button id="tasks-copy-id-btn" title="Copy task ID"><i></i></button>';
        document.execCommand = () => true;
        await tasksCopyTaskId(NAME);
        delete document.execCommand;
        return [document.body];
      },
    ],
    [
      "the sign-in screen's error box",
      async () => {
        loadPage();
        answers.desktop_auth_start = refuse(NAME);
        vi.spyOn(console, 'error').mockImplementationOnce(() => {});
        await startBrowserAuth();
        return [document.getElementById('auth-error')];
      },
    ],
    [
      "an inbox item's text, tag and address",
      () => {
        const row = drawn(renderInboxItem({ id: 'i1', status: 'pending', selected_text: NAME, intent: NAME, source_url: NAME }, false));
        return [row.querySelector('.inbox-item-text'), row.querySelector('.inbox-tag'), row.querySelector('.inbox-source-url')];
      },
    ],
    [
      "a desktop notification's title and body, as sent to the shell",
      async () => {
        localStorage.setItem('qv_desktop_notif_prefs_v1', JSON.stringify({ desktopEnabled: true }));
        answers['notification.isPermissionGranted'] = true;
        await notifyDesktop(NAME, `Ready: ${NAME}`);
        const [shown] = calls.filter((c) => c.name === 'notification.show');
        return [shown.args.title, shown.args.body];
      },
    ],
  ])('%s', async (_, draw) => {
    const places = await draw();
    expect(places.length).toBeGreaterThan(0);
    for (const place of places) {
      const text = typeof place === 'string' ? place : readable(place);
      expect(text).toContain(SHOWN);
      expect(text).not.toMatch(CONTROLS);
    }
  });
});

describe('what goes back to the service, and a field being edited, keep their characters', () => {
  let calls;
  beforeEach(() => {
    document.body.innerHTML = '';
    calls = recordingBridge();
    uiState.token = 'token';
  });
  afterEach(() => {
    uiState.token = null;
  });

  // A panel drawn while its search text (state[key]) is the service's text.
  const searchField = (state, key, render, field) => () => {
    state[key] = NAME;
    const panel = drawn(render());
    state[key] = '';
    return [panel.querySelector(field).value];
  };

  // Each case gives the values that must be exactly the service's text.
  test.each([
    ['the files search field', searchField(uiState, 'stowbaySearchQuery', renderFilesPanel, '#stowbay-search-input')],
    ['the apps search field', searchField(uiState, 'composioSearch', renderConnectAppsPanel, '#composio-search-input')],
    [
      'the tasks search field and a tag filter value',
      () => {
        Object.assign(tasksState, { meta: { agents: [], members: [], tags: [NAME] }, searchQuery: NAME });
        const panel = drawn(renderTasksPanel());
        tasksState.searchQuery = '';
        return [panel.querySelector('#tasks-search-input').value, panel.querySelectorAll('#tasks-filter-tag .task-picker-option')[1].dataset.value];
      },
    ],
    [
      "an agent's id and name, which its menu's actions send",
      () => {
        const menu = drawn(renderAgentRow({ id: NAME, display_name: NAME, status: 'active' })).querySelector('.agent-menu-dropdown');
        return [menu.dataset.agentId, menu.dataset.agentName, menu.id.slice('agent-menu-'.length)];
      },
    ],
    [
      "the Rename form's name field, and the name it saves",
      async () => {
        loadPage();
        uiState.agents = [{ id: 'a1', display_name: NAME }];
        openRepurposeModal('a1');
        const field = document.getElementById('repurpose-name').value;
        await submitRepurpose();
        return [field, calls.find((c) => c.name === 'repurpose_agent').args.name];
      },
    ],
  ])('%s', async (_, read) => {
    const values = await read();
    expect(values.length).toBeGreaterThan(0);
    for (const value of values) expect(value).toBe(NAME);
  });
});
