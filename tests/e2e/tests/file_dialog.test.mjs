// The file dialog in the real window: the page gets the chosen path exactly as
// it is on disk, or a clear refusal; never a different path.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { launchApp, makeProfile, startWorld, waitForWindow, waitUntil, xdotool } from '../harness/index.mjs';

// A profile whose recently used files, which the dialog lists when it opens,
// are just `file` (a byte path, a Buffer).
function profileWithRecentFile(world, name, file) {
  const profile = makeProfile(world.root, name);
  const at = new Date(Date.UTC(2026, 0, 1)).toISOString();
  const plain = (b) => b < 0x80 && /[A-Za-z0-9/._-]/.test(String.fromCharCode(b));
  const uri = 'file://' + [...file].map((b) => (plain(b) ? String.fromCharCode(b) : `%${b.toString(16).padStart(2, '0')}`)).join('');
  fs.writeFileSync(
    path.join(profile.XDG_DATA_HOME, 'recently-used.xbel'),
    `<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks" xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info">
  <bookmark href="${uri}" added="${at}" modified="${at}" visited="${at}">
    <info><metadata owner="http://freedesktop.org">
      <mime:mime-type type="text/plain"/>
      <bookmark:applications><bookmark:application name="test" exec="test %u" modified="${at}" count="1"/></bookmark:applications>
    </metadata></info>
  </bookmark>
</xbel>
`,
  );
  return profile;
}

describe('file dialog', () => {
  let world;
  let folder;

  before(async () => {
    world = await startWorld();
    folder = path.join(world.root, 'chosen');
    fs.mkdirSync(folder);
  });
  after(async () => {
    await world?.stop();
  });

  // Starts the application with `file` as the only recent file, opens the
  // dialog from the page and picks that file, until the dialog answers.
  async function chooseInDialog(name, file) {
    fs.writeFileSync(file, 'x');
    const app = await launchApp(world, { profile: profileWithRecentFile(world, name, file) });
    try {
      await app.driver.executeScript(
        `window.__dialogAnswer = null;
         window.quorvaneShell.invoke('dialog.open', { multiple: false }).then(
           (value) => { window.__dialogAnswer = { ok: true, value }; },
           (error) => { window.__dialogAnswer = { ok: false, error: String(error) }; });`,
      );
      const { id } = await waitForWindow(world, 'Open File');
      await xdotool(world, ['windowfocus', '--sync', id]);
      return await waitUntil(async () => {
        // The list fills in after the dialog shows: choose again until it answers.
        try {
          await xdotool(world, ['key', '--window', id, 'Home', 'Return']);
        } catch {
          // the dialog closed in the meantime
        }
        return app.driver.executeScript('return window.__dialogAnswer;');
      }, 'the dialog to answer');
    } finally {
      await app.quit();
    }
  }

  it('hands over a chosen path unchanged', async () => {
    const file = path.join(folder, 'café — a\\b.txt');
    assert.deepEqual(await chooseInDialog('plain', Buffer.from(file)), { ok: true, value: file });
  });

  it('refuses a file whose name is not valid UTF-8, naming it', async () => {
    const file = Buffer.concat([Buffer.from(`${folder}/caf`), Buffer.from([0xe9]), Buffer.from('.txt')]);
    const answer = await chooseInDialog('not-utf8', file);
    assert.equal(answer.ok, false, JSON.stringify(answer));
    assert.match(answer.error, /^Cannot use ".*\/chosen\/caf\uFFFD\.txt": its name is not valid UTF-8/);
  });
});
