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
  waitForPage,
  waitForToast,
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
