// Looks that a fault in the cascade has broken before, read from the real
// stylesheets on the real drawings: a rule that a later one undoes, a cut
// without "…", a toast that takes the click meant for a question's button.
// The rest of the look is judged on the end-to-end screenshots.
import { readFileSync, readdirSync } from 'node:fs';

import { showToast } from '../../ui/src/core/toast.js';
import { uiState } from '../../ui/src/core/state.js';
import { renderAgentRow, renderAgentsPanel } from '../../ui/src/panels/agents.js';
import { renderConnectAppDetail } from '../../ui/src/panels/apps.js';
import { renderStowbayFileList } from '../../ui/src/panels/files.js';
import { renderNote } from '../../ui/src/panels/notes.js';
import { renderShortcutsPanel } from '../../ui/src/panels/shortcuts.js';
import { renderTaskPicker } from '../../ui/src/tasks/picker.js';

const uiDir = `${import.meta.dirname}/../../ui/`;
const stylesDir = `${uiDir}src/styles/`;
const indexHtml = readFileSync(`${uiDir}index.html`, 'utf8');

// The theme first, as the page loads it, then every panel's stylesheet.
function loadStylesheets() {
  const names = ['theme.css', ...readdirSync(stylesDir).filter((n) => n.endsWith('.css') && n !== 'theme.css').sort()];
  for (const name of names) {
    const style = document.createElement('style');
    style.textContent = readFileSync(stylesDir + name, 'utf8');
    document.head.append(style);
  }
}

function place(markup) {
  const host = document.createElement('div');
  host.innerHTML = String(markup);
  document.body.append(host);
  return host;
}

function drawFiles(files, total) {
  place('<div id="stowbay-file-list"></div>');
  Object.assign(uiState, { stowbayTotal: total, stowbayPageSize: 25, stowbayPage: 1 });
  renderStowbayFileList(files);
}

const style = (selector) => getComputedStyle(document.querySelector(selector));
const px = (value) => Number.parseFloat(value) || 0;
const cutWithEllipsis = (s) => s.textOverflow === 'ellipsis' && s.overflow === 'hidden' && s.whiteSpace === 'nowrap';

describe('looks held by the stylesheets', () => {
  beforeAll(loadStylesheets);
  beforeEach(() => {
    document.body.innerHTML = '';
  });

  test.each([
    [
      "the page-size list keeps its number clear of the list's arrow",
      () => drawFiles([{ id: 'f1', filename: 'a.txt' }], 11),
      () => px(style('#stowbay-page-size').paddingRight) >= 24,
    ],
    [
      "a long size tag is cut with \"…\", not run under the row's buttons",
      () => drawFiles([{ id: 'f1', filename: 'a.txt', file_size_formatted: 'x'.repeat(400) }], 1),
      () => cutWithEllipsis(style('.file-row .inbox-tag')) && px(style('.file-row .inbox-tag').minWidth) === 0,
    ],
    [
      "a public file's share icon is in the accent colour",
      () => drawFiles([{ id: 'f1', filename: 'a.txt', is_public: true }], 1),
      () => ['var(--accent)', 'rgb(128, 128, 128)'].includes(style('.file-row .bi-share-fill').color),
    ],
    [
      "a long toast ends with \"…\" and lets clicks reach an open question's buttons",
      () => showToast('x '.repeat(400), 'error'),
      () =>
        style('.notif').pointerEvents === 'none' &&
        style('.notif-text').getPropertyValue('-webkit-line-clamp') === '3' &&
        style('.notif-text').overflow === 'hidden',
    ],
    [
      'the tasks picker label ends with "…" (a block: a flex row would clip without it)',
      () => place(renderTaskPicker({ id: 'p', value: 'a', options: [{ value: 'a', label: 'x'.repeat(200) }] })),
      () => cutWithEllipsis(style('.task-picker-trigger-label')) && style('.task-picker-trigger-label').display === 'block',
    ],
    [
      "an app's page header wraps a long name within the panel, three lines at most, beside its back button",
      () => {
        uiState.composioToolkits = [{ slug: 'x', name: 'S'.repeat(400), connected_accounts: [] }];
        place(renderConnectAppDetail('x'));
        uiState.composioToolkits = [];
      },
      () => {
        const title = style('.app-detail-header .panel-title');
        return (
          px(title.minWidth) === 0 &&
          title.overflowWrap === 'anywhere' &&
          title.getPropertyValue('-webkit-line-clamp') === '3' &&
          title.overflow === 'hidden' &&
          style('.app-back-btn').flexShrink === '0'
        );
      },
    ],
    [
      'agent rows stand 12 px apart',
      () => place(`<div class="agents-list">${renderAgentRow({ id: 'a' })}${renderAgentRow({ id: 'b' })}</div>`),
      () => px(style('.agents-list').gap) + px(style('.agent-row').marginBottom) === 12,
    ],
    [
      "the agents' empty state draws its robot at 32 px",
      () => {
        uiState.agents = [];
        place(renderAgentsPanel());
      },
      () => style('.agents-empty .empty-state-icon').fontSize === '32px',
    ],
    [
      'overlay titles are drawn as written, not in capitals',
      () => place(indexHtml.slice(indexHtml.indexOf('<body'), indexHtml.indexOf('</body>'))),
      () => style('.quick-overlay-title').textTransform !== 'uppercase',
    ],
  ])('%s', (_, draw, holds) => {
    draw();
    expect(holds()).toBe(true);
  });
});

describe('the question', () => {
  // Each stylesheet on its own: the theme is there from the start, a panel's
  // stylesheet only once its panel has been shown.
  const zIndexRules = () =>
    [...document.styleSheets].flatMap((sheet) =>
      [...sheet.cssRules]
        .filter((rule) => rule.style?.zIndex)
        .map((rule) => ({ sheet: sheet.ownerNode.dataset.name, selector: rule.selectorText, z: Number(rule.style.zIndex) })),
    );

  beforeAll(() => {
    document.head.innerHTML = '';
    for (const name of readdirSync(stylesDir).filter((n) => n.endsWith('.css'))) {
      const style = document.createElement('style');
      style.dataset.name = name;
      style.textContent = readFileSync(stylesDir + name, 'utf8');
      document.head.append(style);
    }
  });

  test('is raised by the theme alone, above every other layer of every stylesheet (toasts included)', () => {
    const rules = zIndexRules();
    const question = rules.filter((rule) => rule.selector.includes('modal-confirm'));
    expect(question.map((rule) => rule.sheet)).toEqual(['theme.css']);
    const others = rules.filter((rule) => !rule.selector.includes('modal-confirm'));
    expect(others.map((rule) => rule.selector)).toContain('.notif-container');
    expect(Math.max(...others.map((rule) => rule.z))).toBeLessThan(question[0].z);
  });

  test("deleting a file asks above the toasts too", () => {
    const rules = zIndexRules();
    const z = (selector) => rules.find((rule) => rule.selector === selector)?.z ?? 0;
    expect(z('#confirm-delete-overlay')).toBeGreaterThan(z('.notif-container'));
  });

  test('keeps its buttons out of the scrolling part and cuts its title after three lines', () => {
    place(indexHtml.slice(indexHtml.indexOf('<body'), indexHtml.indexOf('</body>')));
    const actions = document.querySelector('#modal-confirm .qv-modal-actions');
    const scroller = document.querySelector('#modal-confirm .qv-confirm-scroll');
    expect(scroller.contains(actions)).toBe(false);
    expect(scroller.contains(document.getElementById('modal-confirm-msg'))).toBe(true);
    expect(style('#modal-confirm .qv-confirm-scroll').overflowY).toBe('auto');
    expect(style('#modal-confirm .qv-confirm-body').overflow).toBe('hidden');
    expect(style('#modal-confirm .qv-modal-actions').flexShrink).toBe('0');
    expect(style('#modal-confirm-title').getPropertyValue('-webkit-line-clamp')).toBe('3');
  });
});

describe("a note's meta line", () => {
  const minuteAgo = new Date(Date.now() - 5 * 60_000).toISOString();
  test.each([
    ['time and e-mail', { created_at: minuteAgo, created_by_email: 'ann@x.test' }, '5m ago · ann@x.test'],
    ['e-mail without a time still has its separator', { created_by_email: 'ann@x.test' }, ' · ann@x.test'],
    ['time only', { created_at: minuteAgo }, '5m ago'],
    ['neither', {}, ''],
  ])('%s', (_, fields, meta) => {
    const host = place(renderNote('a1', { id: 'n1', content: 'text', can_delete: false, ...fields }));
    expect(host.querySelector('.note-meta').textContent).toBe(meta);
  });
});

test('the shortcuts table shows the row of Ctrl+O, which the page handles, after "My files"', () => {
  const host = place(renderShortcutsPanel());
  const rows = [...host.querySelectorAll('.shortcuts-table tbody tr')].map((tr) => [...tr.cells].map((td) => td.textContent));
  const myFiles = rows.findIndex(([action]) => action === 'My files');
  expect(rows[myFiles + 1]).toEqual(['Upload file', '⌘O']);
});
