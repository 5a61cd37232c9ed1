// A download cut before its end, in the real window: the service is reached
// over HTTPS, where HTTP/2 is what libcurl negotiates, and a reply cut by
// RST_STREAM(NO_ERROR) reads as a whole one there. Opening the file again
// over such a cut leaves the earlier copy as it was, and the page says the
// download failed. The application trusts the test authority from a mount
// namespace of its own, which needs root.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, it } from 'node:test';

import {
  baseRoutes,
  clearToasts,
  programs,
  screenshot,
  showPanel,
  signedInWorld,
  startH2Origin,
  waitForPage,
  waitForToast,
  waitUntil,
} from '../harness/index.mjs';

const CONTENT = Array.from({ length: 40000 }, (_, i) => String.fromCharCode(33 + ((i * 11) % 90))).join('');
const DOWNLOAD = '/desktop/stowbay/files/f-1/download';

describe('a download cut before its end', { skip: process.getuid() !== 0 && 'needs root for a private certificate folder' }, () => {
  const launchEnv = {
    QV_E2E_TRUSTED_APP: programs.app,
    QV_E2E_TRUST_DIR: path.join(programs.testTls, 'trust'),
    QV_NO_OPEN: '1',
    https_proxy: '',
    HTTPS_PROXY: '',
  };
  let origin;
  after(() => origin?.stop());

  const routes = baseRoutes([
    {
      method: 'GET',
      path: '/desktop/stowbay/files',
      body: {
        ok: true,
        total: 1,
        files: [
          {
            id: 'f-1',
            filename: 'report.bin',
            file_size: CONTENT.length,
            file_size_formatted: '40 KB',
            mime_type: 'application/octet-stream',
            created_at: '2026-12-16T10:00:00Z',
            is_public: false,
            share_url: null,
            shared_at: null,
          },
        ],
      },
    },
    { method: 'GET', path: DOWNLOAD, body: CONTENT },
  ]);
  const { world, app } = signedInWorld(
    { routes },
    {
      binary: programs.trustTestAuthority,
      env: launchEnv,
      // The application reaches the service through the HTTP/2 origin.
      prepare: async (started) => {
        origin = await startH2Origin({ upstream: started.serviceUrl, cuts: (method, at) => method === 'GET' && at === DOWNLOAD });
        launchEnv.DESKTOP_QV_BASE_URL = origin.url;
      },
      ready: (launched) => showPanel(launched.driver, 'files'),
    },
  );

  const openReport = () =>
    app.driver.executeScript(`document.querySelector('#stowbay-file-list .file-row .file-name').click();`);

  it('keeps the earlier copy and says the download failed', async () => {
    await waitForPage(app.driver, "return document.querySelectorAll('#stowbay-file-list .file-row').length === 1;", 'the file list');
    assert.ok(origin.protocols.includes('h2'), `the page's requests went over HTTP/2: ${origin.protocols.join(', ')}`);
    const copy = path.join(world.profile.XDG_RUNTIME_DIR, 'quorvane', 'f-1', 'report.bin');
    await clearToasts(app.driver);
    await openReport();
    await waitUntil(() => fs.existsSync(copy) && fs.statSync(copy).size === CONTENT.length, 'the whole copy');

    origin.cutting = true;
    await clearToasts(app.driver);
    await openReport();
    const toast = await waitForToast(app.driver, /^Failed to open: /, { kind: 'error' });
    assert.match(toast.text, /^Failed to open: Read error: .*the earlier copy is kept\)$/);
    assert.equal(fs.readFileSync(copy, 'latin1'), CONTENT);
    await screenshot(world, app.driver, 'files-cut-download');
  });
});
