// The page's local storage lives in the web view's data folder and survives
// a restart of the application.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, it } from 'node:test';

import { launchApp, startWorld, waitForProcessEnd, WAIT_MS } from '../harness/index.mjs';

let world;
before(async () => {
  world = await startWorld();
});
after(async () => {
  await world?.stop();
});

it('keeps local storage across a restart', async () => {
  const value = `kept-${process.pid}-${Date.now()}`;
  const first = await launchApp(world);
  try {
    await first.driver.executeScript('localStorage.setItem("qv-e2e-probe", arguments[0]);', value);
    // Closing the window ends the application the ordinary way, which lets
    // the web view write its storage out.
    const pid = first.pid();
    await first.driver.close().catch(() => {});
    if (pid) await waitForProcessEnd(pid, WAIT_MS);
  } finally {
    await first.quit();
  }
  const dataFolder = path.join(world.profile.XDG_DATA_HOME, 'io.quorvane.desktop');
  assert.ok(fs.existsSync(dataFolder), `${dataFolder} exists`);

  const second = await launchApp(world);
  try {
    assert.equal(await second.driver.executeScript('return localStorage.getItem("qv-e2e-probe");'), value);
  } finally {
    await second.quit();
  }
});
