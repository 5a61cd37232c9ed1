// How the application ends: 101 when it cannot show its window at all or
// cannot start as the one instance, 0 when its window is closed.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { it } from 'node:test';

import {
  closeWindow,
  invoke,
  launchApp,
  makeProfile,
  runDirect,
  waitForExit,
  waitForProcessEnd,
  programs,
  start,
  stop,
  waitForOutput,
  waitForWindow,
  waitUntil,
  WAIT_MS,
  worldForFile,
} from '../harness/index.mjs';

const world = worldForFile();

it('ends with status 101 when there is no display', async () => {
  const env = world.env();
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  delete env.GDK_BACKEND;
  const app = runDirect(world, [], { env });
  const { code } = await waitForExit(app, WAIT_MS);
  assert.equal(code, 101, app.output);
  assert.notEqual(app.output.trim(), '', 'a line on standard error');
});

// Another process holds the application's name on the bus and does not
// answer there, as a hung instance would: the launch can neither run as the
// one instance nor hand its arguments over.
it('ends with status 101 when it cannot register as the one instance', async () => {
  const squatter = start(programs.ownBusName, ['io.quorvane.desktop'], { name: 'bus name owner', env: world.env() });
  try {
    await waitForOutput(squatter, /^owned /m, WAIT_MS, 'the bus name');
    const app = runDirect(world, []);
    const { code } = await waitForExit(app, WAIT_MS);
    assert.equal(code, 101, app.output);
    assert.match(app.output, /error while running the application: /);
  } finally {
    await stop(squatter);
  }
});

it('ends with status 0 when its window is closed', async () => {
  const app = runDirect(world, []);
  const window = await waitForWindow(world).catch((error) => {
    throw new Error(`${error.message}; output:\n${app.output}`);
  });
  await closeWindow(world, window.id);
  const { code, signal } = await waitForExit(app, WAIT_MS);
  assert.deepEqual({ code, signal }, { code: 0, signal: null }, app.output);
});

// The end of the application takes down what still runs: a download stalled
// mid-body (its partial file goes with it) and the folder watcher with a new
// file still settling.
it('ends promptly and cleanly when its window is closed during a download', async () => {
  const routes = await fetch(`${world.serviceUrl}/__double/routes`, {
    method: 'POST',
    body: JSON.stringify({
      method: 'GET',
      path: '/desktop/stowbay/files/stalled/download',
      body: 'x'.repeat(200_000),
      stall_body_ms: 600_000,
    }),
  });
  assert.equal(routes.status, 200);
  const profile = makeProfile(world.root, 'closed-during-download');
  const watched = fs.mkdtempSync(path.join(world.root, 'watched-'));
  const partials = path.join(profile.XDG_RUNTIME_DIR, 'quorvane', 'stalled');
  const partialFiles = () => (fs.existsSync(partials) ? fs.readdirSync(partials) : []);

  const app = await launchApp(world, { profile });
  try {
    const pid = app.pid();
    const session = await invoke(app.driver, 'save_session', { token: 'tok', user: 'u@quorvane.test' });
    assert.equal(session.ok, true, session.error);
    const watch = await invoke(app.driver, 'watch_folder', { req: { path: watched, recursive: true } });
    assert.equal(watch.ok, true, watch.error);
    await app.driver.executeScript(
      "window.quorvaneShell.invoke('open_stowbay_file', { id: 'stalled', filename: 'a.bin' }).catch(() => {});",
    );
    await waitUntil(() => partialFiles().length === 1, 'the partial download');
    fs.writeFileSync(path.join(watched, 'new.txt'), 'settling');

    const window = await waitForWindow(world);
    await closeWindow(world, window.id);
    await waitForProcessEnd(pid, WAIT_MS);
    assert.deepEqual(partialFiles(), []);
    assert.doesNotMatch(app.driverProcess.output, /Segmentation fault|Aborted|terminate called/);
  } finally {
    await app.quit();
  }
});
