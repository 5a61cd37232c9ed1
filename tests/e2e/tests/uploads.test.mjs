// Uploads in the real window: through the system file dialog with the
// progress of each file, files dragged onto the window, and upload links and
// command lines from later launches, which wait for the user's confirmation.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';

import {
  answerFileDialog,
  baseRoutes,
  clearDoubleRequests,
  clearToasts,
  click,
  doubleRequests,
  dragFilesOnto,
  invoke,
  named,
  pressConfirm,
  readQuestion,
  recordEvents,
  runDirect,
  screenshot,
  showPanel,
  signedInWorld,
  textOf,
  toasts,
  WAIT_MS,
  waitForEvents,
  waitForExit,
  waitForPage,
  waitForToast,
  waitHidden,
  waitVisible,
} from '../harness/index.mjs';

const uploadReply = {
  ok: true,
  files: [{ id: 'up-1', filename: 'x', file_size: 5, file_size_formatted: '5 B', mime_type: 'text/plain', created_at: '2026-12-17T10:00:00Z' }],
};
const routes = baseRoutes([
  { method: 'POST', path: '/desktop/stowbay/upload', body: uploadReply },
  { method: 'GET', path: '/desktop/stowbay/files', body: { ok: true, total: 0, files: [] } },
]);

// The names of the files each upload request carried, in order.
async function uploadedNames(world) {
  const uploads = await doubleRequests(world, { method: 'POST', path: '/desktop/stowbay/upload' });
  return uploads.map((r) => r.parts.map((p) => p.filename));
}

describe('uploads', () => {
  let files;
  const { world, app } = signedInWorld(
    { routes },
    {
      prepare: (started) => {
        files = path.join(started.root, 'files');
        fs.mkdirSync(files);
        for (const name of ['report & notes.txt', 'photo.jpg', 'declined.txt', 'link-a.txt', 'link, b.txt', 'cli.txt', 'dropped.txt', 'waiting.txt']) {
          fs.writeFileSync(path.join(files, name), `content of ${name}\n`);
        }
      },
      ready: (launched) => recordEvents(launched.driver, ['stowbay-upload-progress', 'drag-drop', 'qv-stowbay-deep-link']),
    },
  );

  it('uploads a file chosen in the file dialog, with a toast for each step', async () => {
    await showPanel(app.driver, 'upload');
    await waitVisible(app.driver, '#drop-zone-upload');
    await screenshot(world, app.driver, 'upload');
    await clearToasts(app.driver);
    await click(app.driver, '#drop-zone-upload');
    await answerFileDialog(world, 'Choose files to upload to StowBay', path.join(files, 'report & notes.txt'));
    await waitForToast(app.driver, '1 file uploaded to StowBay');
    const events = await waitForEvents(app.driver, (e) => named(e, 'stowbay-upload-progress').length === 2, 'progress');
    assert.deepEqual(
      named(events, 'stowbay-upload-progress').map((e) => [e.payload.status, e.payload.filename, e.payload.index, e.payload.total]),
      [
        ['started', 'report & notes.txt', 0, 1],
        ['completed', 'report & notes.txt', 0, 1],
      ],
    );
    assert.deepEqual(
      (await toasts(app.driver)).map((t) => [t.kind, t.text]),
      [
        ['info', 'Sending 1 file to StowBay…'],
        ['info', 'Uploading report & notes.txt (1/1)...'],
        ['success', 'Uploaded report & notes.txt'],
        ['success', '1 file uploaded to StowBay'],
      ],
    );
    assert.deepEqual(await uploadedNames(world), [['report & notes.txt']]);
    // The file list is drawn in the main area; the sidebar still marks Upload.
    await waitVisible(app.driver, '#stowbay-file-list');
    assert.equal(await textOf(app.driver, '.sidebar-item.active .sidebar-item-label'), 'Upload');
  });

  it('uploads files dragged onto the window only while the Upload panel shows', async () => {
    await clearDoubleRequests(world);
    await showPanel(app.driver, 'files');
    await waitVisible(app.driver, '#stowbay-file-list');
    await dragFilesOnto(world, app.driver, [path.join(files, 'photo.jpg')], '#main-content');
    const drops = await waitForEvents(app.driver, (e) => named(e, 'drag-drop').length === 1, 'the first drop');
    assert.deepEqual(named(drops, 'drag-drop')[0].payload, { paths: [path.join(files, 'photo.jpg')] });
    await showPanel(app.driver, 'upload');
    await waitVisible(app.driver, '#drop-zone-upload');
    await clearToasts(app.driver);
    await dragFilesOnto(world, app.driver, [path.join(files, 'dropped.txt')], '#drop-zone-upload');
    await waitForToast(app.driver, '1 file uploaded to StowBay');
    assert.deepEqual(await uploadedNames(world), [['dropped.txt']]);
  });

  it('asks before uploading the files of an upload link; declining sends nothing', async () => {
    await clearDoubleRequests(world);
    const declined = `quorvane://stowbay/upload?paths=${encodeURIComponent(path.join(files, 'declined.txt'))}`;
    const later = runDirect(world, [declined]);
    assert.equal((await waitForExit(later, WAIT_MS)).code, 0, later.output);
    await waitVisible(app.driver, '#modal-confirm');
    assert.deepEqual(await readQuestion(app.driver), {
      title: 'Upload 1 file to StowBay?',
      message: 'Quorvane was asked to upload this file:',
      files: [path.join(files, 'declined.txt')],
      note: null,
    });
    await click(app.driver, '#modal-confirm .btn-secondary');
    await waitHidden(app.driver, '#modal-confirm');

    const a = path.join(files, 'link-a.txt');
    const b = path.join(files, 'link, b.txt');
    const link = `quorvane://stowbay/upload?paths=${encodeURIComponent(`${a}|${b}`)}`;
    await clearToasts(app.driver);
    const second = runDirect(world, [link]);
    assert.equal((await waitForExit(second, WAIT_MS)).code, 0, second.output);
    await waitVisible(app.driver, '#modal-confirm');
    assert.deepEqual(await readQuestion(app.driver), {
      title: 'Upload 2 files to StowBay?',
      message: 'Quorvane was asked to upload these files:',
      files: [a, b],
      note: null,
    });
    await screenshot(world, app.driver, 'upload-confirm');
    await pressConfirm(app.driver);
    await waitForToast(app.driver, '2 files uploaded to StowBay');
    assert.deepEqual(await uploadedNames(world), [['link-a.txt'], ['link, b.txt']]);
  });

  it('asks before uploading the files a later launch names on its command line', async () => {
    await clearDoubleRequests(world);
    const later = runDirect(world, ['--stowbay-upload', 'cli.txt'], { cwd: files });
    assert.equal((await waitForExit(later, WAIT_MS)).code, 0, later.output);
    await waitVisible(app.driver, '#modal-confirm');
    assert.deepEqual((await readQuestion(app.driver)).files, [path.join(files, 'cli.txt')]);
    await clearToasts(app.driver);
    await pressConfirm(app.driver);
    await waitForToast(app.driver, '1 file uploaded to StowBay');
    assert.deepEqual(await uploadedNames(world), [['cli.txt']]);
  });

  it('an upload link that arrives while another question is open waits its turn behind it', async () => {
    await clearDoubleRequests(world);
    await app.driver.executeScript('confirmSignOut()');
    await waitVisible(app.driver, '#modal-confirm');
    const waiting = path.join(files, 'waiting.txt');
    const later = runDirect(world, [`quorvane://stowbay/upload?paths=${encodeURIComponent(waiting)}`]);
    assert.equal((await waitForExit(later, WAIT_MS)).code, 0, later.output);
    await waitForEvents(
      app.driver,
      (e) => named(e, 'qv-stowbay-deep-link').some((x) => JSON.stringify(x.payload).includes('waiting.txt')),
      'the forwarded link',
    );
    assert.equal(await textOf(app.driver, '#modal-confirm-title'), 'Sign Out?');
    await screenshot(world, app.driver, 'confirm-sign-out');
    await click(app.driver, '#modal-confirm .btn-secondary');
    await waitForPage(app.driver, 'return document.getElementById("modal-confirm-title").textContent === "Upload 1 file to StowBay?"', 'the waiting question');
    assert.deepEqual((await readQuestion(app.driver)).files, [waiting]);
    await clearToasts(app.driver);
    await pressConfirm(app.driver);
    await waitForToast(app.driver, '1 file uploaded to StowBay');
    assert.deepEqual(await uploadedNames(world), [['waiting.txt']]);
  });
  // Last: it signs out.
  it('files arriving in a watched folder while signed out wait, said in one toast with their count', async () => {
    await app.driver.executeScript('confirmSignOut()');
    await waitVisible(app.driver, '#modal-confirm');
    await pressConfirm(app.driver);
    await waitVisible(app.driver, '#auth-screen');
    const watched = path.join(files, 'watched while signed out');
    fs.mkdirSync(watched);
    const watch = await invoke(app.driver, 'watch_folder', { req: { path: watched, recursive: true } });
    assert.equal(watch.ok, true, watch.error);
    await clearDoubleRequests(world);
    await clearToasts(app.driver);
    const count = 3000;
    for (let i = 0; i < count; i += 1) fs.writeFileSync(path.join(watched, `photo ${i}.jpg`), `photo ${i}\n`);
    const shown = `Sign in to upload ${count} waiting files`;
    await waitForPage(
      app.driver,
      'return [...document.querySelectorAll("#notif-container .notif-text")].some((t) => t.textContent === arguments[0]);',
      shown,
      WAIT_MS,
      shown,
    );
    await screenshot(world, app.driver, 'uploads-waiting-for-sign-in');
    const said = (await toasts(app.driver)).filter((t) => t.text.startsWith('Sign in to upload'));
    assert.equal(said.length, 1, JSON.stringify(said));
    assert.equal((await toasts(app.driver)).length, 1);
    assert.deepEqual(await doubleRequests(world, { method: 'POST', path: '/desktop/stowbay/upload' }), []);
  });
});
