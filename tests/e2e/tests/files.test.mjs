// The files panel in the real window: pages, filters, the public link (its
// copy on the display's clipboard), unsharing, deleting and unsharing all.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  baseRoutes,
  clearToasts,
  click,
  clickAt,
  doubleRequests,
  pressConfirm,
  screenshot,
  showPanel,
  signedInWorld,
  textOf,
  waitForClipboard,
  waitForPage,
  waitForToast,
  waitHidden,
  waitUntil,
  waitVisible,
} from '../harness/index.mjs';

const LONG = 'Quarterly report 2026 Q4 — final version prepared for the board meeting.pdf';
const file = (n, fields = {}) => ({
  id: `f-${n}`,
  filename: `file-${String(n).padStart(2, '0')}.txt`,
  file_size: 100 + n,
  file_size_formatted: `${100 + n} B`,
  mime_type: 'text/plain',
  created_at: '2026-12-16T10:00:00Z',
  is_public: false,
  share_url: null,
  shared_at: null,
  ...fields,
});

const FILES = Array.from({ length: 30 }, (_, i) => file(i + 1));
FILES[0] = file(1, { filename: LONG, mime_type: 'application/pdf' });
FILES[1] = file(2, { filename: 'a & <b>.png', mime_type: 'image/png', is_public: true, share_url: 'https://share.example/s/f-2' });
// A right-to-left override that would make the name read "invoiceexe.pdf",
// and a size tag too long for its row.
const OVERRIDE = 'invoice\u202Efdp.exe';
const LONG_SIZE = `${'1,234,567,890 bytes counted by an older client '.repeat(3)}(104 B)`;
FILES[3] = file(4, { filename: OVERRIDE, mime_type: 'application/pdf', file_size_formatted: LONG_SIZE });
const IMAGES = [FILES[1], file(31, { filename: 'logo.jpg', mime_type: 'image/jpeg' })];

const list = (files, total) => ({ ok: true, total, files });
const routes = (base) =>
  baseRoutes([
    { method: 'GET', path: '/desktop/stowbay/files', body: list(FILES, 30) },
    { method: 'GET', path: '/desktop/stowbay/files', query: { limit: '25' }, body: list(FILES.slice(0, 25), 30) },
    { method: 'GET', path: '/desktop/stowbay/files', query: { limit: '25', offset: '25' }, body: list(FILES.slice(25), 30) },
    { method: 'GET', path: '/desktop/stowbay/files', query: { type: 'images' }, body: list(IMAGES, 2) },
    { method: 'GET', path: '/desktop/stowbay/files', query: { q: 'logo' }, body: list([IMAGES[1]], 1) },
    {
      method: 'POST',
      path: '/desktop/stowbay/files/f-3/share',
      body: { ok: true, file: { ...FILES[2], is_public: true, share_url: `${base}/s/f-3 "shared"` } },
    },
    { method: 'DELETE', path: '/desktop/stowbay/files/f-3/share', body: { ok: true, file: FILES[2] } },
    { method: 'DELETE', path: '/desktop/stowbay/files/f-2/share', body: { ok: true, file: { ...FILES[1], is_public: false, share_url: null } } },
    { method: 'DELETE', path: '/desktop/stowbay/files/f-1', body: { ok: true } },
    { method: 'POST', path: '/desktop/stowbay/share/disable-all', body: { ok: true, disabled: 3 } },
  ]);

const listRequests = async (world) =>
  (await doubleRequests(world, { method: 'GET', path: '/desktop/stowbay/files' })).map((r) => r.query);

const rowNames = (driver) =>
  driver.executeScript("return [...document.querySelectorAll('#stowbay-file-list .file-name')].map((n) => n.textContent);");

// Clicks the button with `title` in the row of the file named `name`.
const clickInRow = (driver, name, title) =>
  driver.executeScript(
    `const row = [...document.querySelectorAll('#stowbay-file-list .file-row')]
       .find((r) => r.querySelector('.file-name').title === arguments[0]);
     row.querySelector('[title="' + arguments[1] + '"]').click();`,
    name,
    title,
  );

describe('files panel', () => {
  const { world, app } = signedInWorld({ routes }, { ready: (launched) => showPanel(launched.driver, 'files') });

  it('shows the first page of 25 with the pager, names as text, long ones cut in the middle', async () => {
    // The rows past the first ones are added a frame later.
    await waitForPage(app.driver, "return document.querySelectorAll('#stowbay-file-list .file-row').length === 25;", 'all 25 rows');
    const names = await rowNames(app.driver);
    assert.equal(names[0], 'Quarterly report 2026 Q4 —…the board meeting.pdf');
    assert.equal(names[1], 'a & <b>.png');
    assert.equal(names[3], 'invoice⟪U+202E⟫fdp.exe');
    assert.equal(await textOf(app.driver, '#stowbay-file-list h3'), 'Files in StowBay · 30');
    assert.equal(await textOf(app.driver, '.stowbay-pager-text'), 'Page 1 of 2 · 1–25 of 30');
    assert.deepEqual(await listRequests(world), ['limit=25']);
    // The long size tag ends before the row's first button.
    const [tagEnd, buttonStart] = await app.driver.executeScript(
      `const row = document.querySelectorAll('#stowbay-file-list .file-row')[3];
       return [row.querySelector('.inbox-tag').getBoundingClientRect().right, row.querySelector('.btn-remove').getBoundingClientRect().left];`,
    );
    assert.ok(tagEnd <= buttonStart, `the size tag ends at ${tagEnd}, the buttons begin at ${buttonStart}`);
    await screenshot(world, app.driver, 'files');
    await app.driver.executeScript("document.getElementById('main-content').scrollTop = 1e6;");
    await screenshot(world, app.driver, 'files-pager');
    await app.driver.executeScript("document.getElementById('main-content').scrollTop = 0;");
  });

  it('goes to the next page', async () => {
    await click(app.driver, '.stowbay-pager-btn[title="Next page"]');
    await waitForPage(app.driver, "return document.querySelector('.stowbay-pager-text')?.textContent === 'Page 2 of 2 · 26–30 of 30';", 'page 2');
    assert.equal((await rowNames(app.driver)).length, 5);
    assert.equal((await listRequests(world)).at(-1), 'limit=25&offset=25');
  });

  it('filters by type from page 1, and by name; Clear brings all back', async () => {
    await app.driver.executeScript(
      "const s = document.getElementById('stowbay-type-filter'); s.value = 'images'; s.dispatchEvent(new Event('change'));",
    );
    await waitForPage(app.driver, "return document.querySelector('#stowbay-file-list h3')?.textContent === '2 results (filtered)';", 'the filtered list');
    assert.equal((await listRequests(world)).at(-1), 'type=images&limit=25');
    assert.equal(await app.driver.executeScript("return document.getElementById('stowbay-clear-filters-btn').style.display;"), 'inline-flex');
    await click(app.driver, '#stowbay-clear-filters-btn');
    await app.driver.executeScript(
      "const s = document.getElementById('stowbay-search-input'); s.value = 'logo'; s.dispatchEvent(new Event('input'));",
    );
    await waitForPage(app.driver, "return document.querySelector('#stowbay-file-list h3')?.textContent === '1 result (filtered)';", 'the search');
    assert.equal((await listRequests(world)).at(-1), 'q=logo&limit=25');
    await click(app.driver, '#stowbay-clear-filters-btn');
    await waitForPage(app.driver, "return document.querySelector('#stowbay-file-list h3')?.textContent === 'Files in StowBay · 30';", 'all files');
    assert.equal(await app.driver.executeScript("return document.getElementById('stowbay-search-input').value;"), '');
  });

  it('shares a file, copies its link to the clipboard, and unshares it from the modal', async () => {
    await clickInRow(app.driver, 'file-03.txt', 'Share publicly');
    await waitVisible(app.driver, '#modal-stowbay-share');
    const link = await app.driver.executeScript("return document.getElementById('modal-stowbay-share-url').value;");
    assert.equal(link, `${world.serviceUrl}/s/f-3 "shared"`);
    assert.equal(await textOf(app.driver, '#modal-stowbay-share-filename'), 'file-03.txt');
    await clickAt(world, app.driver, '#modal-stowbay-share-copy');
    await waitForClipboard(world, link);
    await screenshot(world, app.driver, 'files-share');
    await click(app.driver, '#modal-stowbay-share .btn-danger');
    await waitHidden(app.driver, '#modal-stowbay-share');
    await waitForPage(
      app.driver,
      'return [...document.querySelectorAll(\'#stowbay-file-list .file-row\')].find((r) => r.querySelector(\'.file-name\').title === \'file-03.txt\')?.querySelector(\'[title="Share publicly"]\') != null;',
      'the row unshared again',
    );
    assert.equal((await doubleRequests(world, { method: 'DELETE', path: '/desktop/stowbay/files/f-3/share' })).length, 1);
  });

  it('unshares a public file at once with its share button', async () => {
    await clickInRow(app.driver, 'a & <b>.png', 'Public — click to manage');
    await waitForPage(
      app.driver,
      'return [...document.querySelectorAll(\'#stowbay-file-list .file-row\')].find((r) => r.querySelector(\'.file-name\').title === \'a & <b>.png\')?.querySelector(\'[title="Share publicly"]\') != null;',
      'the file private',
    );
    assert.equal(await app.driver.executeScript("return document.getElementById('modal-stowbay-share').classList.contains('hidden');"), true);
  });

  it('deletes a file after its overlay asks', async () => {
    await clearToasts(app.driver);
    const listed = (await listRequests(world)).length;
    await clickInRow(app.driver, LONG, 'Delete file');
    await waitVisible(app.driver, '#confirm-delete-overlay');
    assert.equal(await textOf(app.driver, '#confirm-delete-name'), LONG);
    assert.equal(await app.driver.executeScript("return document.getElementById('confirm-delete-icon').className;"), 'bi bi-file-earmark-pdf');
    // A long toast shown meanwhile is cut after three lines and lets a click
    // at its middle reach what lies under it.
    await app.driver.executeScript('openStowbayFile(arguments[0], arguments[1]);', 'f-none', `${LONG} `.repeat(6));
    await waitVisible(app.driver, '.notif');
    const toast = await app.driver.executeScript(
      `const toast = document.querySelector('.notif');
       const text = toast.querySelector('.notif-text');
       const r = toast.getBoundingClientRect();
       return {
         lines: Math.round(text.getBoundingClientRect().height / parseFloat(getComputedStyle(text).lineHeight)),
         clickedThrough: !toast.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)),
       };`,
    );
    assert.deepEqual(toast, { lines: 3, clickedThrough: true });
    await waitForToast(app.driver, /^Failed to open: /);
    await waitForPage(
      app.driver,
      "return document.getAnimations().every((a) => !a.effect?.target?.closest?.('.notif') || a.playState === 'finished');",
      'the toasts in place',
    );
    await screenshot(world, app.driver, 'files-delete');
    await pressConfirm(app.driver, '#confirm-delete-btn');
    await waitForToast(app.driver, `Deleted ${LONG}`);
    assert.equal((await doubleRequests(world, { method: 'DELETE', path: '/desktop/stowbay/files/f-1' })).length, 1);
    // The panel is drawn again from page 1.
    await waitUntil(async () => (await listRequests(world)).length > listed, 'the list drawn again');
    assert.equal((await listRequests(world)).at(-1), 'limit=25');
    await waitVisible(app.driver, '#stowbay-file-list .file-row');
  });

  it('withdraws every public link after the confirmation', async () => {
    await waitVisible(app.driver, '.stowbay-unshare-all a');
    await click(app.driver, '.stowbay-unshare-all a');
    await waitVisible(app.driver, '#modal-confirm');
    assert.equal(await textOf(app.driver, '#modal-confirm-title'), 'Unshare all files?');
    await pressConfirm(app.driver);
    await waitForToast(app.driver, 'Unshared 3 files.');
    assert.equal((await doubleRequests(world, { method: 'POST', path: '/desktop/stowbay/share/disable-all' })).length, 1);
  });
});
