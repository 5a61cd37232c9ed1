// The watched-folders panel in the real window: a folder added through the
// system folder dialog, a new file in it uploaded by itself (a link dropped in
// is not, nor a link swapped in for a file once uploaded), the folder renamed
// away (shown as not watched) and added again, and removed.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';

import {
  answerFileDialog,
  baseRoutes,
  clearToasts,
  click,
  doubleRequests,
  invoke,
  markedPanel,
  screenshot,
  showPanel,
  signedInWorld,
  textOf,
  toasts,
  waitForPage,
  waitForToast,
  waitHidden,
  waitUntil,
  waitVisible,
} from '../harness/index.mjs';

const UPLOAD = { method: 'POST', path: '/desktop/stowbay/upload' };
const NOW_A_LINK = 'Not sent: the file that arrived in the watched folder was replaced by a symbolic link';
const sameValue = (actual, expected) => {
  try {
    assert.deepEqual(actual, expected);
    return true;
  } catch {
    return false;
  }
};
const uploadedNames = async (world) => (await doubleRequests(world, UPLOAD)).flatMap((r) => r.parts.map((p) => p.filename));

// Writes a file into a watched folder and waits until the page has uploaded
// it and drawn the file list that follows an upload.
async function dropAndAwaitUpload(driver, folder, name) {
  await clearToasts(driver);
  fs.writeFileSync(path.join(folder, name), `The content of ${name}.\n`);
  await waitForToast(driver, `Auto-uploading ${name}…`);
  await waitForToast(driver, '1 file uploaded to StowBay');
  await waitVisible(driver, '#stowbay-file-list');
}

const routes = baseRoutes([
  { method: 'POST', path: '/desktop/stowbay/upload', body: { ok: true, files: [] } },
  { method: 'GET', path: '/desktop/stowbay/files', body: { ok: true, total: 0, files: [] } },
]);

describe('watched folders', () => {
  let folder;
  let outside;
  const { world, app } = signedInWorld(
    { routes },
    {
      prepare: (started) => {
        folder = path.join(started.root, "drop box & 'co'");
        fs.mkdirSync(folder);
        outside = path.join(started.root, 'private');
        fs.mkdirSync(outside);
        fs.writeFileSync(path.join(outside, 'id_rsa'), 'not to be sent\n');
      },
      ready: (launched) => showPanel(launched.driver, 'watched'),
    },
  );

  it('starts empty, and adds a folder chosen in the folder dialog', async () => {
    await waitVisible(app.driver, '#watched-list .empty-state');
    assert.equal(await textOf(app.driver, '#watched-list .empty-state-text'), 'No folders watched yet');
    await click(app.driver, '.watched-add-btn');
    await answerFileDialog(world, 'Choose folder to watch', folder, { folder: true });
    await waitForToast(app.driver, 'Folder watching started');
    assert.equal(await textOf(app.driver, '#watched-list .folder-item-path'), folder);
    assert.deepEqual((await invoke(app.driver, 'get_watched_folders', {})).value, [folder]);
    await screenshot(world, app.driver, 'watched');
  });

  it('uploads a new file written into the folder', async () => {
    fs.writeFileSync(path.join(folder, 'minutes.txt'), 'The minutes of the meeting.\n');
    await waitForToast(app.driver, 'Auto-uploading minutes.txt…');
    await waitForToast(app.driver, '1 file uploaded to StowBay');
    const [upload] = await doubleRequests(world, { method: 'POST', path: '/desktop/stowbay/upload' });
    assert.deepEqual(upload.parts.map((p) => p.filename), ['minutes.txt']);
    // The file list is drawn in the main area; the sidebar still marks Watched.
    await waitVisible(app.driver, '#stowbay-file-list');
    assert.equal(await markedPanel(app.driver), 'watched');
  });

  it('does not upload a link dropped into the folder', async () => {
    fs.symlinkSync(path.join(outside, 'id_rsa'), path.join(folder, 'holiday.jpg'));
    // A file dropped after the link: once it is sent, the link's turn (had
    // it been announced) has come and gone.
    await dropAndAwaitUpload(app.driver, folder, 'agenda.txt');
    assert.deepEqual(await uploadedNames(world), ['minutes.txt', 'agenda.txt']);
  });

  it('never sends a link swapped in for a file it uploaded, however often asked', async () => {
    await dropAndAwaitUpload(app.driver, folder, 'victim.jpg');
    const victim = path.join(folder, 'victim.jpg');
    fs.rmSync(victim);
    fs.symlinkSync(path.join(outside, 'id_rsa'), victim);
    for (let round = 0; round < 2; round += 1) {
      const answer = await invoke(app.driver, 'upload_to_stowbay', { paths: [victim, victim] });
      assert.equal(answer.ok, true, JSON.stringify(answer));
      assert.deepEqual(answer.value.failed.map((f) => f.error), [NOW_A_LINK, NOW_A_LINK]);
    }
    const sent = await doubleRequests(world, UPLOAD);
    assert.deepEqual(sent.flatMap((r) => r.parts.map((p) => p.filename)), ['minutes.txt', 'agenda.txt', 'victim.jpg']);
    // What went out under that name is the file that arrived, not the key.
    assert.equal(sent[2].parts[0].size, 'The content of victim.jpg.\n'.length);
  });

  it('watches the folder again once it was renamed away and made anew', async () => {
    fs.renameSync(folder, `${folder} (old)`);
    const moved = [{ path: folder, watching: false, problem: 'The folder was moved or deleted' }];
    await waitUntil(async () => {
      const states = await invoke(app.driver, 'get_watched_folder_states', {});
      return sameValue(states.value, moved);
    }, 'the moved folder shown as not watched');
    fs.mkdirSync(folder);
    await showPanel(app.driver, 'watched');
    await clearToasts(app.driver);
    await click(app.driver, '.watched-add-btn');
    await answerFileDialog(world, 'Choose folder to watch', folder, { folder: true });
    await waitForToast(app.driver, 'Folder watching started');
    assert.deepEqual((await invoke(app.driver, 'get_watched_folders', {})).value, [folder]);
    await dropAndAwaitUpload(app.driver, folder, 'after-move.txt');
    assert.deepEqual(await uploadedNames(world), ['minutes.txt', 'agenda.txt', 'victim.jpg', 'after-move.txt']);
    const watching = [{ path: folder, watching: true, problem: null }];
    assert.deepEqual((await invoke(app.driver, 'get_watched_folder_states', {})).value, watching);
  });

  it('removes the folder by its exact path', async () => {
    await showPanel(app.driver, 'watched');
    await waitVisible(app.driver, '#watched-list .btn-remove');
    await click(app.driver, '#watched-list .btn-remove');
    await waitForToast(app.driver, 'Folder removed');
    await waitForPage(app.driver, "return document.querySelector('#watched-list .empty-state') !== null;", 'the empty list');
    assert.deepEqual((await invoke(app.driver, 'get_watched_folders', {})).value, []);
  });
});

// What the list shows is what is watched: a watched folder moved away shows
// as not watched, with why and Watch again; once it is back, Watch again
// watches it (a new file is uploaded again); a link to a watched folder adds
// no second row.
describe('the watched list shows what is watched', () => {
  let folder;
  let away;
  const { world, app } = signedInWorld(
    { routes },
    {
      prepare: (started) => {
        folder = path.join(started.root, 'quarterly reports of the finance team for the board (drafts and final copies)');
        away = path.join(started.root, 'moved away');
        fs.mkdirSync(folder);
      },
      ready: (launched) => showPanel(launched.driver, 'watched'),
    },
  );
  const NOT_WATCHED = '#watched-list .folder-item.not-watching';

  it('a folder moved away shows as not watched, with why and Watch again', async () => {
    await click(app.driver, '.watched-add-btn');
    await answerFileDialog(world, 'Choose folder to watch', folder, { folder: true });
    await waitForToast(app.driver, 'Folder watching started');
    await waitForPage(app.driver, "return document.querySelectorAll('#watched-list .folder-item').length === 1;", 'the row');
    assert.equal(await app.driver.executeScript(`return document.querySelector('${NOT_WATCHED}')`), null);

    await clearToasts(app.driver);
    fs.renameSync(folder, away);
    await waitVisible(app.driver, NOT_WATCHED);
    assert.equal(await textOf(app.driver, `${NOT_WATCHED} .folder-item-path`), folder);
    assert.equal(await textOf(app.driver, `${NOT_WATCHED} .folder-state-tag`), 'Not watched');
    assert.notEqual(await textOf(app.driver, `${NOT_WATCHED} .folder-item-problem`), '');
    assert.equal(await textOf(app.driver, `${NOT_WATCHED} .btn-watch-again`), 'Watch again');
    // The toast names the folder by the start and end of its path, then why.
    await waitForToast(app.driver, /^Stopped watching \/tmp\/.+….+final copies\): The folder was moved or deleted$/, { kind: 'warn' });
    const states = (await invoke(app.driver, 'get_watched_folder_states', {})).value;
    assert.deepEqual(states.map((s) => [s.path, s.watching]), [[folder, false]]);
    await screenshot(world, app.driver, 'watched-not-watching');
  });

  it('Watch again, once the folder is back, watches it: a new file is uploaded', async () => {
    fs.renameSync(away, folder);
    await clearToasts(app.driver);
    await click(app.driver, `${NOT_WATCHED} .btn-watch-again`);
    await waitForToast(app.driver, /^Watching \/tmp\/.+ again$/, { kind: 'success' });
    await waitHidden(app.driver, NOT_WATCHED);
    const states = (await invoke(app.driver, 'get_watched_folder_states', {})).value;
    assert.deepEqual(states.map((s) => [s.path, s.watching]), [[folder, true]]);
    await dropAndAwaitUpload(app.driver, folder, 'back-again.txt');
    assert.ok((await uploadedNames(world)).includes('back-again.txt'));
    assert.deepEqual((await toasts(app.driver)).filter((t) => t.text.startsWith('Stopped watching')), []);
  });

  it('a link to the watched folder adds no second row', async () => {
    const link = path.join(world.root, 'reports link');
    fs.symlinkSync(folder, link);
    // The link names the folder by its real path, which is watched already.
    await showPanel(app.driver, 'watched');
    await clearToasts(app.driver);
    await click(app.driver, '.watched-add-btn');
    await answerFileDialog(world, 'Choose folder to watch', link, { folder: true });
    await waitForToast(app.driver, 'Folder watching started');
    await waitForPage(app.driver, "return document.querySelectorAll('#watched-list .folder-item').length === 1;", 'one row');
    assert.equal(await textOf(app.driver, '#watched-list .folder-item-path'), folder);
    await screenshot(world, app.driver, 'watched-watching-again');
  });
});
