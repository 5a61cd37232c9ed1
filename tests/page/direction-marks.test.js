// Names from the service are shown with their direction-control characters
// as visible marks, so a right-to-left override cannot make
// "invoice<RLO>fdp.exe" read as "invoiceexe.pdf": checked through the real
// drawing routines of each list that shows such names, their tooltips included.
import { openGenericConfirm } from '../../ui/src/core/confirm.js';
import { visibleText } from '../../ui/src/core/markup.js';
import { uiState } from '../../ui/src/core/state.js';
import { showToast } from '../../ui/src/core/toast.js';
import { confirmDestroyAgent, renderAgentRow } from '../../ui/src/panels/agents.js';
import { disconnectApp, renderConnectAppDetail, renderSidebarConnectedApps, renderToolkitGrid } from '../../ui/src/panels/apps.js';
import { renderStowbayFileList } from '../../ui/src/panels/files.js';
import { renderNote } from '../../ui/src/panels/notes.js';
import { renderTaskCard, tasksState } from '../../ui/src/tasks/board.js';

const NAME = 'invoice\u202Efdp.exe';
const SHOWN = 'invoice⟪U+202E⟫fdp.exe';
const CONTROLS = /[\u202A-\u202E\u2066-\u2069]/;

describe('visibleText', () => {
  test.each([
    ['each embedding, override and isolate', '\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069', '⟪U+202A⟫⟪U+202B⟫⟪U+202C⟫⟪U+202D⟫⟪U+202E⟫⟪U+2066⟫⟪U+2067⟫⟪U+2068⟫⟪U+2069⟫'],
    ['the override inside a file name', NAME, SHOWN],
    ['right-to-left letters and the marks that only hint a direction stay', 'שלום\u200F عربي\u200E', 'שלום\u200F عربي\u200E'],
    ['null', null, ''],
    ['a number', 0, '0'],
  ])('%s', (_, text, shown) => {
    expect(visibleText(text)).toBe(shown);
  });

  test("a long file name is cut before it is marked: no mark is cut and the row shows the true extension", () => {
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

const CONFIRM = `<div id="modal-confirm" class="hidden"><span id="modal-confirm-title"></span><p id="modal-confirm-msg"></p><button id="modal-confirm-btn"></button></div>`;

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
        document.body.innerHTML = CONFIRM;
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
        document.body.innerHTML = CONFIRM;
        disconnectApp('c1', NAME);
        page.append(document.getElementById('modal-confirm'));
        return page;
      },
    ],
    [
      'any question, such as the upload question naming a local file',
      () => {
        document.body.innerHTML = CONFIRM;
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
