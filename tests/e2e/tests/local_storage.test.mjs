// The page's local storage lives in the web view's data folder and survives
// a restart of the application.
import assert from 'node:assert/strict';
import path from 'node:path';
import { it } from 'node:test';

import {
  closeWindow,
  launchApp,
  localStorageHolds,
  waitForProcessEnd,
  waitForWindow,
  waitUntil,
  WAIT_MS,
  worldForFile,
} from '../harness/index.mjs';

const world = worldForFile();

it('keeps local storage across a restart', async () => {
  const value = `kept-${process.pid}-${Date.now()}`;
  const dataFolder = path.join(world.profile.XDG_DATA_HOME, 'io.quorvane.desktop');
  const first = await launchApp(world);
  try {
    await first.driver.executeScript('localStorage.setItem("qv-e2e-probe", arguments[0]);', value);
    await waitUntil(() => localStorageHolds(dataFolder, value), 'the value committed to disk');
    // Closing the window ends the application the ordinary way.
    const pid = first.pid();
    const window = await waitForWindow(world);
    await closeWindow(world, window.id);
    await waitForProcessEnd(pid, WAIT_MS);
  } finally {
    await first.quit();
  }

  const second = await launchApp(world);
  try {
    assert.equal(await second.driver.executeScript('return localStorage.getItem("qv-e2e-probe");'), value);
  } finally {
    await second.quit();
  }
});
