// The application behind an HTTPS proxy, in the real window: the service
// (the TLS service double) is reached through a CONNECT proxy named in
// https_proxy. Opening a file gives the whole file, and a redirect to another
// origin is refused. The application trusts the test authority from a mount
// namespace of its own, which needs root.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import {
  baseRoutes,
  clearToasts,
  programs,
  screenshot,
  showPanel,
  signedInWorld,
  startConnectProxy,
  waitForPage,
  waitForToast,
  waitUntil,
} from '../harness/index.mjs';

const CONTENT = Array.from({ length: 18000 }, (_, i) => String.fromCharCode(33 + ((i * 7) % 90))).join('');
const entry = (id, filename) => ({
  id,
  filename,
  file_size: CONTENT.length,
  file_size_formatted: '18 KB',
  mime_type: 'application/octet-stream',
  created_at: '2026-12-16T10:00:00Z',
  is_public: false,
  share_url: null,
  shared_at: null,
});

describe('behind an HTTPS proxy', { skip: process.getuid() !== 0 && 'needs root for a private certificate folder' }, () => {
  // Another origin: whatever connects to it is counted, nothing is answered.
  const elsewhere = { server: net.createServer((socket) => { elsewhere.connections += 1; socket.destroy(); }), connections: 0 };
  const launchEnv = {
    QV_E2E_TRUSTED_APP: programs.app,
    QV_E2E_TRUST_DIR: path.join(programs.testTls, 'trust'),
    QV_NO_OPEN: '1',
    HTTPS_PROXY: '',
    no_proxy: '',
    NO_PROXY: '',
  };
  let proxy;
  before(async () => {
    proxy = await startConnectProxy();
    launchEnv.https_proxy = proxy.url;
    await new Promise((resolve) => elsewhere.server.listen(0, '127.0.0.1', resolve));
  });
  after(async () => {
    await proxy?.stop();
    elsewhere.server.close();
  });

  const routes = (base) =>
    baseRoutes([
      {
        method: 'GET',
        path: '/desktop/stowbay/files',
        body: { ok: true, total: 2, files: [entry('f-1', 'report.bin'), entry('f-2', 'moved.bin')] },
      },
      { method: 'GET', path: '/desktop/stowbay/files/f-1/download', body: CONTENT },
      {
        method: 'GET',
        path: '/desktop/stowbay/files/f-2/download',
        status: 302,
        headers: { Location: `https://127.0.0.1:${elsewhere.server.address().port}/stolen` },
        body: '',
      },
    ]);
  const { world, app } = signedInWorld(
    { routes, tls: true },
    { binary: programs.trustTestAuthority, env: launchEnv, ready: (launched) => showPanel(launched.driver, 'files') },
  );

  const openRow = (name) =>
    app.driver.executeScript(
      `const row = [...document.querySelectorAll('#stowbay-file-list .file-row')]
         .find((r) => r.querySelector('.file-name').title === arguments[0]);
       row.querySelector('.file-name').click();`,
      name,
    );

  it('reaches the service through the proxy and opens the whole file', async () => {
    await waitForPage(app.driver, "return document.querySelectorAll('#stowbay-file-list .file-row').length === 2;", 'the file list');
    assert.ok(proxy.tunnels.length > 0, 'the application connected through the proxy');
    assert.ok(proxy.tunnels.every((t) => world.serviceUrl.endsWith(`//${t}`)), proxy.tunnels.join(', '));
    const copy = path.join(world.profile.XDG_RUNTIME_DIR, 'quorvane', 'f-1', 'report.bin');
    await clearToasts(app.driver);
    await openRow('report.bin');
    await waitUntil(() => fs.existsSync(copy) && fs.statSync(copy).size === CONTENT.length, 'the whole copy');
    assert.equal(fs.readFileSync(copy, 'latin1'), CONTENT);
    await screenshot(world, app.driver, 'files-behind-proxy');
  });

  it('refuses a redirect to another origin', async () => {
    await clearToasts(app.driver);
    await openRow('moved.bin');
    const toast = await waitForToast(app.driver, /^Failed to open: /, { kind: 'error' });
    assert.match(toast.text, /error following redirect for url \(https:\/\/127\.0\.0\.1:\d+\/desktop\/stowbay\/files\/f-2\/download\)/);
    assert.equal(elsewhere.connections, 0);
    assert.equal(fs.existsSync(path.join(world.profile.XDG_RUNTIME_DIR, 'quorvane', 'f-2')), false);
  });
});
