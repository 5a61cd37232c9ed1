// How the application ends: 101 when it cannot show its window at all or
// cannot start as the one instance, 0 when its window is closed or when the
// system asks it to end (SIGTERM, SIGINT, SIGHUP), which it does through the
// tray's "Quit", so that the watched-folder list's last change is written.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';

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
import { childRunning, processTree } from '../harness/proc.mjs';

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

describe('ends through its own quit when the system or the desktop session asks', () => {
  // The application under the driver, started by a shell that writes its
  // exit status into a file once it has ended (the driver does not say it).
  const statusOf = (profile) => path.join(profile.HOME, 'exit-status');
  const launchRecordingStatus = (profile) => {
    const wrapper = path.join(world.root, 'record-exit-status.sh');
    fs.writeFileSync(wrapper, '#!/bin/sh\n"$QV_E2E_STATUS_APP" "$@"\necho $? > "$QV_E2E_STATUS_FILE"\n', { mode: 0o755 });
    return launchApp(world, {
      profile,
      binary: wrapper,
      env: { QV_E2E_STATUS_APP: programs.app, QV_E2E_STATUS_FILE: statusOf(profile) },
    });
  };
  // The application: the child of that shell, under the driver.
  const applicationPid = (app) =>
    processTree(app.driverProcess.pid)
      .map((pid) => childRunning(pid, programs.app))
      .find(Boolean);

  const waitForStatus = (profile) =>
    waitUntil(() => fs.existsSync(statusOf(profile)) && fs.readFileSync(statusOf(profile), 'utf8').trim(), 'the exit status');
  const listIn = (profile) => {
    const listFile = path.join(profile.HOME, '.quorvane', 'watched_folders.json');
    return fs.existsSync(listFile) ? JSON.parse(fs.readFileSync(listFile, 'utf8')).map((f) => f.path) : null;
  };

  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
    it(`${signal} right after a change of the watched-folder list: the change is written, status 0`, async () => {
      const profile = makeProfile(world.root, `signal-${signal}`);
      const watched = fs.mkdtempSync(path.join(world.root, 'watched-'));
      const app = await launchRecordingStatus(profile);
      try {
        const pid = await waitUntil(() => applicationPid(app), 'the application process');
        const watch = await invoke(app.driver, 'watch_folder', { req: { path: watched, recursive: true } });
        assert.equal(watch.ok, true, watch.error);
        process.kill(pid, signal);
        assert.equal(await waitForStatus(profile), '0', app.driverProcess.output);
        assert.deepEqual(listIn(profile), [watched]);
        assert.match(app.driverProcess.output, new RegExp(`Received ${signal}: quitting`));
      } finally {
        await app.quit();
      }
    });
  }

  // The session's manager (as GTK applications reach it on the bus) asks
  // whether the session may end, then ends it.
  it('registers with the session manager, and ends the way Quit does when the session ends', async () => {
    const manager = start(programs.sessionManager, [], { name: 'session manager', env: world.env(), stdin: 'pipe' });
    let app;
    try {
      await waitForOutput(manager, /^owned$/m, WAIT_MS, 'the session manager name');
      const profile = makeProfile(world.root, 'session-end');
      const watched = fs.mkdtempSync(path.join(world.root, 'watched-'));
      app = await launchRecordingStatus(profile);
      await waitForOutput(manager, /^registered io\.quorvane\.desktop$/m, WAIT_MS, 'the application registered');
      const watch = await invoke(app.driver, 'watch_folder', { req: { path: watched, recursive: true } });
      assert.equal(watch.ok, true, watch.error);
      manager.stdin.write('end\n');
      assert.equal(await waitForStatus(profile), '0', app.driverProcess.output);
      assert.deepEqual(listIn(profile), [watched]);
      assert.match(manager.output, /^answered query yes$/m);
      assert.match(app.driverProcess.output, /The desktop session asks to end: writing the watched-folder list/);
    } finally {
      await app?.quit();
      await stop(manager);
    }
  });
});
