// Without a display the application cannot show its window: it says so and
// ends with status 101.
import assert from 'node:assert/strict';
import { after, before, it } from 'node:test';

import { runDirect, startWorld, waitForExit, WAIT_MS } from '../harness/index.mjs';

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
