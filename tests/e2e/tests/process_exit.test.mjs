// How the application ends: 101 when it cannot show its window at all or
// cannot start as the one instance, 0 when its window is closed.
import assert from 'node:assert/strict';
import { after, before, it } from 'node:test';

import { closeWindow, runDirect, startWorld, waitForExit, windowsTitled, WAIT_MS } from '../harness/index.mjs';
import { start, stop, waitForOutput } from '../harness/processes.mjs';
import { programs } from '../harness/programs.mjs';

let world;
before(async () => {
  world = await startWorld();
});
after(async () => {
  await world?.stop();
});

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
  let windows = [];
  const deadline = Date.now() + WAIT_MS;
  while ((windows = await windowsTitled(world, 'Quorvane Desktop')).length === 0) {
    assert.ok(Date.now() < deadline && app.exitCode === null, `no window; output:\n${app.output}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  await closeWindow(world, windows[0].id);
  const { code, signal } = await waitForExit(app, WAIT_MS);
  assert.deepEqual({ code, signal }, { code: 0, signal: null }, app.output);
});
