// A service text of megabytes is cut before it enters the page: each place
// that shows one draws at most a bounded cut of it ("…" in the middle, its
// start and end kept), through the page's real drawing routines. Ids and
// values that go back to the service, and a field's value, stay whole.
import { sendDesktopNotification } from '../../ui/src/core/bridge.js';
import { bodyText, html, setText } from '../../ui/src/core/markup.js';
import { uiState } from '../../ui/src/core/state.js';
import { showToast } from '../../ui/src/core/toast.js';
import { installAgentsListeners, renderAgentRow } from '../../ui/src/panels/agents.js';
import { renderConnectAppDetail, renderSidebarConnectedApps, renderToolkitGrid } from '../../ui/src/panels/apps.js';
import { deleteStowbayFile, openStowbayShareModal, renderStowbayFileList, sendFileToAgent } from '../../ui/src/panels/files.js';
import { renderInboxItem } from '../../ui/src/panels/inbox.js';
import { renderNote } from '../../ui/src/panels/notes.js';
import { renderTaskCard, renderTasksPanel, tasksState } from '../../ui/src/tasks/board.js';
import { loadTaskComments } from '../../ui/src/tasks/comments.js';
import { showTasksError } from '../../ui/src/tasks/store.js';
import { recordingBridge } from './bridge-stand-in.js';
import { CONFIRM_DIALOG, loadPage } from './page-markup.js';

// What the page promises to draw of one service text, in code points: a
// name, a status, a tooltip, an error line or a toast; a note's or a
// comment's body.
const SHOWN_POINTS = 500;
const BODY_POINTS = 20_000;

const LONG = `start${'N'.repeat(2 * 1024 * 1024)}end`;
// The cut as people read it: the start, "…", the end.
const CUT = /startN*…N*end/;
// A drawn text may hold a few fixed words around its cut ("Disconnect …").
const SHORT = SHOWN_POINTS + 50;
const BODY = BODY_POINTS + 50;

function drawn(markup) {
  const host = document.createElement('div');
  host.innerHTML = String(markup);
  document.body.append(host);
  return host;
}

// What a person reads in a place: each of its texts and tooltips.
function readableParts(place) {
  if (typeof place === 'string') return [place];
  const parts = [];
  const walker = document.createTreeWalker(place, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) parts.push(node.data);
  for (const element of [place, ...place.querySelectorAll('*')]) {
    for (const name of ['title', 'alt', 'aria-label', 'placeholder']) {
      if (element.hasAttribute(name)) parts.push(element.getAttribute(name));
    }
  }
  return parts;
}

const byId = (id) => document.getElementById(id);

// Each case draws 2 MB texts through jsdom, which takes seconds on a busy
// machine; the limit is there to catch a hang, not to time the drawing.
describe('a 2 MB service text is drawn cut wherever it shows', { timeout: 30_000 }, () => {
  let calls;
  let answers;
  beforeEach(() => {
    document.body.innerHTML = '';
    answers = {};
    calls = recordingBridge((name) => answers[name] ?? null);
    uiState.token = 'token';
  });
  afterEach(() => {
    uiState.token = null;
    Object.assign(tasksState, { meta: { agents: [], members: [], tags: [] }, filterTag: '' });
  });

  // Each case draws through the page's own routine and gives the places
  // that show the text (each read at most `short` or `body` long) and the
  // values that must stay exactly what the service sent.
  test.each([
    [
      "an agent row: the name, and the bot and name its buttons keep",
      () => {
        const row = drawn(renderAgentRow({ id: 'a1', display_name: LONG, bot_username: LONG, status: 'active', setup_step: 'active', agent_id: 'r1' }));
        return {
          short: [row],
          exact: [row.querySelector('.agent-menu-dropdown').dataset.agentName, row.querySelector('[data-qv-tg-username]').dataset.qvTgUsername],
        };
      },
    ],
    ["an agent row: the status, in its tag and beside it", () => ({ short: [drawn(renderAgentRow({ id: 'a1', display_name: 'Ada', status: LONG }))] })],
    [
      "an agent's menu, opened, and its Reboot question",
      () => {
        document.body.innerHTML = CONFIRM_DIALOG;
        const main = drawn(renderAgentRow({ id: 'a1', display_name: LONG, status: 'active', setup_step: 'active', agent_id: 'r1' }));
        installAgentsListeners(main);
        main.querySelector('[data-agent-action="menu"]').click();
        const menu = main.querySelector('.agent-menu-dropdown.open');
        menu.querySelector('[data-agent-action="reboot"]').click();
        return { short: [menu, byId('modal-confirm-title')] };
      },
    ],
    [
      "a note: its text (a body, read longer) and its author",
      () => {
        const note = drawn(renderNote('a1', { id: 'n1', content: LONG, created_by_email: LONG }));
        return { body: [note.querySelector('.note-content')], short: [note.querySelector('.note-meta')] };
      },
    ],
    [
      'an inbox item: its text, tag and address; its id whole',
      () => {
        const row = drawn(renderInboxItem({ id: LONG, status: 'pending', selected_text: LONG, intent: LONG, source_url: LONG }, false));
        return { short: [row], exact: [row.querySelector('[data-inbox-ack]').dataset.inboxAck] };
      },
    ],
    [
      'a file row: its name, tooltip, size tag and type',
      () => {
        document.body.innerHTML = '<div id="stowbay-file-list"></div>';
        Object.assign(uiState, { stowbayTotal: 1, stowbayPageSize: 25, stowbayPage: 1 });
        renderStowbayFileList([{ id: 'f1', filename: LONG, file_size_formatted: LONG, mime_type: LONG }]);
        return { short: [byId('stowbay-rows')] };
      },
    ],
    [
      "the share dialog: the file's name; its link field whole",
      () => {
        loadPage();
        openStowbayShareModal({ id: 'f1', filename: LONG, share_url: LONG });
        return { short: [byId('modal-stowbay-share-filename')], exact: [byId('modal-stowbay-share-url').value] };
      },
    ],
    [
      'the delete overlay: the name; the name it keeps for its toast',
      () => {
        loadPage();
        deleteStowbayFile('f1', LONG, 'text/plain');
        return { short: [byId('confirm-delete-name')], exact: [byId('confirm-delete-overlay').dataset.fileName] };
      },
    ],
    ['an app card', () => ({ short: [drawn(renderToolkitGrid([{ slug: 'x', name: LONG }], [{ slug: 'x', name: LONG }], false))] })],
    [
      'a connected app in the sidebar: its name and tooltips',
      () => {
        document.body.innerHTML = '<div id="sidebar-connected-apps"></div>';
        uiState.connectedApps = [{ slug: 'x', name: LONG, connected_accounts: [{ id: 'c1' }] }];
        renderSidebarConnectedApps();
        uiState.connectedApps = [];
        return { short: [byId('sidebar-connected-apps')] };
      },
    ],
    [
      "an app's page: its header, an account's label and status, and Connect",
      () => {
        uiState.composioToolkits = [
          { slug: 'x', name: LONG, connected_accounts: [{ id: 'c1', display_label: LONG, status: LONG }] },
          { slug: 'y', name: LONG, connected_accounts: [] },
        ];
        const pages = [drawn(renderConnectAppDetail('x')), drawn(renderConnectAppDetail('y'))];
        uiState.composioToolkits = [];
        return { short: pages };
      },
    ],
    [
      'a task card: its title, tag and assignee; its id whole',
      () => {
        tasksState.meta = { agents: [{ id: 'a1', display_name: LONG }], members: [], tags: [] };
        const card = drawn(renderTaskCard({ id: LONG, title: LONG, description: LONG, tags: [LONG], assignee_agent_id: 'a1' }));
        return { short: [card], exact: [card.querySelector('.task-card').dataset.taskId] };
      },
    ],
    [
      "the tasks filters: an agent's and a tag's option and the tag chosen; the tag's value whole",
      () => {
        Object.assign(tasksState, { meta: { agents: [{ id: 'a1', display_name: LONG }], members: [], tags: [LONG] }, filterTag: LONG });
        const panel = drawn(renderTasksPanel());
        const tag = panel.querySelectorAll('#tasks-filter-tag .task-picker-option')[1];
        return { short: [panel.querySelector('#tasks-filter-assignee'), panel.querySelector('#tasks-filter-tag')], exact: [tag.dataset.value] };
      },
    ],
    [
      "a task's comment: its body (read longer) and its author",
      async () => {
        tasksState.meta = { agents: [{ id: 'a1', display_name: LONG }], members: [], tags: [] };
        document.body.innerHTML = '<div id="tasks-comments-list" data-task-id="t1"></div>';
        answers.tasks_request = { status: 200, json: { comments: [{ id: 'c1', body: LONG, author_agent_id: 'a1' }] } };
        await loadTaskComments('t1');
        return { body: [document.querySelector('.task-comment-body')], short: [document.querySelector('.task-comment-meta')] };
      },
    ],
    [
      "the tasks board's error banner",
      () => {
        drawn(renderTasksPanel());
        showTasksError(LONG);
        return { short: [byId('tasks-error')] };
      },
    ],
    ['a toast', () => ({ short: [showToast(`Failed to connect: ${LONG}`, 'error')] })],
    [
      "a desktop notification's title and body, as sent to the shell",
      async () => {
        await sendDesktopNotification({ title: LONG, body: LONG });
        const { args } = calls.find((call) => call.name === 'notification.show');
        return { short: [args.title, args.body] };
      },
    ],
  ])('%s', async (_, draw) => {
    const { short = [], body = [], exact = [] } = await draw();
    const read = [];
    for (const [places, max] of [
      [short, SHORT],
      [body, BODY],
    ]) {
      for (const place of places) {
        expect(place).toBeTruthy();
        for (const part of readableParts(place)) {
          expect(part.length).toBeLessThanOrEqual(max);
          read.push(part);
        }
      }
    }
    expect(read.length).toBeGreaterThan(0);
    expect(read.some((part) => CUT.test(part))).toBe(true);
    for (const value of exact) expect(value === LONG).toBe(true);
  });

  test("the send-to-agent field holds the whole name: what is sent is what was there", () => {
    loadPage();
    sendFileToAgent(LONG);
    expect(byId('send-file-task-input').value === `Working with the file ${LONG} perform the following task: `).toBe(true);
  });
});

describe('the html template, setText and bodyText cut what people read and nothing else', () => {
  const points = (text) => Array.from(text).length;

  test('a readable slot is cut to 500 code points, start and end kept', () => {
    const host = drawn(html`<p title="${LONG}" aria-label="${LONG}">${LONG}</p>`);
    const p = host.querySelector('p');
    for (const text of [p.textContent, p.title, p.getAttribute('aria-label')]) {
      expect(points(text)).toBe(SHOWN_POINTS);
      expect(text).toMatch(/^startN+…N+end$/);
    }
  });

  // A text made only of direction controls, twice as long as the bound. Cut
  // first, each control kept shows as one whole mark; marked first, the cut
  // would keep some sixty marks and split one of them at the "…".
  const MARK = '⟪U+202E⟫';
  const ONLY_MARKS = /^(⟪U\+202E⟫)+…(⟪U\+202E⟫)+$/;
  test.each([
    ['element text in the html template', (text) => drawn(html`<p>${text}</p>`).textContent, SHOWN_POINTS],
    ['a tooltip in the html template', (text) => drawn(html`<p title="${text}"></p>`).querySelector('p').title, SHOWN_POINTS],
    [
      'setText',
      (text) => {
        const line = document.createElement('p');
        setText(line, text);
        return line.textContent;
      },
      SHOWN_POINTS,
    ],
    ['bodyText', (text) => drawn(html`<div>${bodyText(text)}</div>`).textContent, BODY_POINTS],
  ])('%s cuts to its bound first, then marks: no mark is cut at the "…"', (_, draw, bound) => {
    const shown = draw('\u202E'.repeat(2 * bound));
    expect(shown).toMatch(ONLY_MARKS);
    expect(shown.split(MARK).length - 1).toBe(bound - 1);
  });

  test('exact attributes keep every character', () => {
    const host = drawn(html`<a data-id="${LONG}" href="${LONG}" id="${LONG}"><input value="${LONG}"></a>`);
    const link = host.querySelector('a');
    expect([link.dataset.id, link.getAttribute('href'), link.id, host.querySelector('input').value].every((value) => value === LONG)).toBe(true);
  });

  test('setText cuts to 500 code points, or to a bound given; bodyText to 20,000', () => {
    const line = document.createElement('p');
    setText(line, LONG);
    expect(points(line.textContent)).toBe(SHOWN_POINTS);
    setText(line, LONG, 40);
    expect(line.textContent).toMatch(/^startN{21}…N{10}end$/);
    const host = drawn(html`<div>${bodyText(LONG)}</div>`);
    expect(points(host.textContent)).toBe(BODY_POINTS);
    expect(host.textContent).toMatch(/^startN+…N+end$/);
    expect(String(html`<div>${bodyText('<b>&</b>')}</div>`)).toBe('<div>&lt;b&gt;&amp;&lt;/b&gt;</div>');
  });
});
