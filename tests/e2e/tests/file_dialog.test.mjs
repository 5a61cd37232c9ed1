// The file dialog in the real window: the page gets the chosen path exactly as
// it is on disk, or a clear refusal; never a different path.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';

import { launchApp, startWorld, windowsTitled, WAIT_MS } from '../harness/index.mjs';

const run = promisify(execFile);

// The user's recently used files, which the dialog lists when it opens.
// `files` are byte paths (Buffers).
function writeRecentFiles(dataHome, files) {
  const at = (i) => new Date(Date.UTC(2026, 0, 1) - i * 60_000).toISOString();
  const uri = (bytes) =>
    'file://' + [...bytes].map((b) => (/[A-Za-z0-9/._-]/.test(String.fromCharCode(b)) && b < 0x80 ? String.fromCharCode(b) : `%${b.toString(16).toUpperCase().padStart(2, '0')}`)).join('');
  const entries = files.map(
    (file, i) => `  <bookmark href="${uri(file)}" added="${at(i)}" modified="${at(i)}" visited="${at(i)}">
    <info><metadata owner="http://freedesktop.org">
      <mime:mime-type type="text/plain"/>
      <bookmark:applications><bookmark:application name="test" exec="test %u" modified="${at(i)}" count="1"/></bookmark:applications>
    </metadata></info>
  </bookmark>`,
  );
  fs.writeFileSync(
    path.join(dataHome, 'recently-used.xbel'),
    `<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks" xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info">
${entries.join('\n')}
</xbel>
`,
  );
}

describe('file dialog', () => {
  let world;
  let app;
  let plain;
  let notUtf8;

  before(async () => {
    world = await startWorld();
    const folder = path.join(world.root, 'chosen');
    fs.mkdirSync(folder);
    plain = path.join(folder, 'café — a\\b.txt');
    notUtf8 = Buffer.concat([Buffer.from(`${folder}/caf`), Buffer.from([0xe9]), Buffer.from('.txt')]);
    fs.writeFileSync(plain, 'x');
    fs.writeFileSync(notUtf8, 'x');
    // The dialog lists recent files by their times, newest first.
    const hourAgo = new Date(Date.now() - 3_600_000);
    fs.utimesSync(notUtf8, hourAgo, hourAgo);
    writeRecentFiles(world.profile.XDG_DATA_HOME, [Buffer.from(plain), notUtf8]);
    app = await launchApp(world);
  });
  after(async () => {
    await app?.quit();
    await world?.stop();
  });

  const xdotool = (...args) => run('xdotool', args, { env: world.env(), timeout: 10_000 });

  // Opens the dialog from the page and picks the row that `key` (Home: the
  // first, End: the last) selects, until the dialog answers.
  async function choose(key) {
    await app.driver.executeScript(
      `window.__dialogAnswer = null;
       window.quorvaneShell.invoke('dialog.open', { multiple: false }).then(
         (value) => { window.__dialogAnswer = { ok: true, value }; },
         (error) => { window.__dialogAnswer = { ok: false, error: String(error) }; });`,
    );
    let dialogs = [];
    await app.driver.wait(async () => (dialogs = await windowsTitled(world, 'Open File')).length > 0, WAIT_MS, 'the dialog');
    const { id } = dialogs[0];
    await xdotool('windowfocus', '--sync', id);
    let answer = null;
    await app.driver.wait(
      async () => {
        // The list fills in after the dialog shows: choose again until it answers.
        try {
          await xdotool('key', '--window', id, key, 'Return');
        } catch {
          // the dialog closed in the meantime
        }
        answer = await app.driver.executeScript('return window.__dialogAnswer;');
        return answer !== null;
      },
      WAIT_MS,
      'the dialog to answer',
    );
    return answer;
  }

  it('hands over a chosen path unchanged', async () => {
    assert.deepEqual(await choose('Home'), { ok: true, value: plain });
  });

  it('refuses a file whose name is not valid UTF-8, naming it', async () => {
    const answer = await choose('End');
    assert.equal(answer.ok, false, JSON.stringify(answer));
    assert.match(answer.error, /^Cannot use ".*\/chosen\/caf\uFFFD\.txt": its name is not valid UTF-8/);
  });
});
