import { parsePageSize, uiState } from '../../ui/src/core/state.js';
import { fileTypeIcon, listArguments, loadStowbayFiles, pagerFacts, renderStowbayFileList } from '../../ui/src/panels/files.js';

const filters = { query: '', type: '', dateFrom: '', dateTo: '', page: 1, pageSize: 25 };

describe('list arguments', () => {
  test.each([
    ['page 1: a limit, no offset', {}, { limit: 25 }],
    ['page 3 of 25: offset 50', { page: 3 }, { limit: 25, offset: 50 }],
    ['"all": neither limit nor offset', { page: 3, pageSize: Infinity }, {}],
    [
      'filters as given, empty ones null',
      { query: 'tax report', type: 'documents', dateTo: '2026-12-01', pageSize: 10, page: 2 },
      { q: 'tax report', fileType: 'documents', dateTo: '2026-12-01', limit: 10, offset: 10 },
    ],
  ])('%s', (_, change, expected) => {
    expect(listArguments({ ...filters, ...change })).toEqual({ q: null, fileType: null, dateFrom: null, dateTo: null, ...expected });
  });
});

describe('page size from storage', () => {
  test.each([
    ['10', 10],
    ['100', 100],
    ['all', Infinity],
    [null, 25],
    ['30', 25],
    ['abc', 25],
    ['', 25],
  ])('%j reads as %d', (stored, size) => {
    expect(parsePageSize(stored)).toBe(size);
  });
});

describe('pager', () => {
  test.each([
    ['first page', 60, 1, 25, { pages: 3, page: 1, first: 1, last: 25 }],
    ['last, partial page', 60, 3, 25, { pages: 3, page: 3, first: 51, last: 60 }],
    ['a page beyond the last is pulled back', 30, 7, 25, { pages: 2, page: 2, first: 26, last: 30 }],
    ['"all" shows one page of everything', 230, 4, Infinity, { pages: 1, page: 1, first: 1, last: 230 }],
  ])('%s', (_, total, page, size, facts) => {
    expect(pagerFacts(total, page, size)).toEqual(facts);
  });

  function draw(total, size = 10) {
    document.body.innerHTML = '<div id="stowbay-file-list"></div>';
    Object.assign(uiState, { stowbayTotal: total, stowbayPageSize: size, stowbayPage: 1 });
    renderStowbayFileList([{ id: 'f', filename: 'a.txt' }]);
    return document.getElementById('stowbay-page-size') !== null;
  }

  test('shows from 11 files on, not with 10', () => {
    expect(draw(10)).toBe(false);
    expect(draw(11)).toBe(true);
  });

  test('"all" reads "Showing all" with both arrows disabled', () => {
    draw(42, Infinity);
    expect(document.querySelector('.stowbay-pager-text').textContent).toBe('Showing all 42');
    expect([...document.querySelectorAll('.stowbay-pager-btn')].map((b) => b.disabled)).toEqual([true, true]);
  });
});

test.each([
  [null, 'bi-file-earmark'],
  ['image/png', 'bi-file-earmark-image'],
  ['application/pdf', 'bi-file-earmark-pdf'],
  ['text/csv', 'bi-file-earmark-spreadsheet'],
  ['application/vnd.openxmlformats-officedocument.wordprocessingml.document', 'bi-file-earmark-word'],
  ['application/x-tar', 'bi-file-earmark-zip'],
  ['text/plain', 'bi-file-earmark-text'],
  ['application/octet-stream', 'bi-file-earmark'],
])('the icon of %s is %s', (mime, icon) => {
  expect(fileTypeIcon(mime)).toBe(icon);
});

test('only the newest list request is drawn', async () => {
  const replies = [];
  window.quorvaneShell = {
    invoke: () => new Promise((resolve) => replies.push(resolve)),
    listen: () => Promise.resolve(() => undefined),
  };
  document.body.innerHTML = '<div id="stowbay-file-list"></div>';
  Object.assign(uiState, { token: 't', stowbayPageSize: 25, stowbayPage: 1, stowbaySearchQuery: 'a' });
  const older = loadStowbayFiles();
  uiState.stowbaySearchQuery = 'ab';
  const newer = loadStowbayFiles();
  replies[1]({ files: [{ id: 'n', filename: 'newer.txt' }], total: 1 });
  await newer;
  replies[0]({ files: [{ id: 'o', filename: 'older.txt' }], total: 1 });
  await older;
  expect(document.querySelector('.file-name').textContent).toBe('newer.txt');
  expect(uiState.stowbayFiles.map((f) => f.id)).toEqual(['n']);
  uiState.token = null;
});

// Files deleted elsewhere: the page asked for is past the last one.
test('an empty page while files remain goes back to the last page that has files', async () => {
  const asked = [];
  window.quorvaneShell = {
    invoke: (name, args) => {
      asked.push(args.offset ?? 0);
      const files = (args.offset ?? 0) < 15 ? [{ id: 'f11', filename: 'eleven.txt' }] : [];
      return Promise.resolve({ files, total: 15 });
    },
  };
  document.body.innerHTML = '<div id="stowbay-file-list"></div>';
  Object.assign(uiState, { token: 't', stowbayPageSize: 10, stowbayPage: 4, stowbaySearchQuery: '', stowbayTotal: 40 });
  await loadStowbayFiles();
  expect(asked).toEqual([30, 10]);
  expect(uiState.stowbayPage).toBe(2);
  expect(document.getElementById('stowbay-file-list').textContent).not.toContain('No files in StowBay yet');
  expect(document.querySelector('.stowbay-pager-text').textContent).toBe('Page 2 of 2 · 11–15 of 15');
  uiState.token = null;
});
