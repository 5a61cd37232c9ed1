// Native notifications on a desktop whose notification server is a GTK one
// (it shows a body as plain text): the body arrives exactly as the page gave
// it. A freedesktop server, which may read a body as markup, gets it escaped
// (the inbox test).
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { launchApp, startNotificationHost, startWorld, waitUntil, waitVisible } from '../harness/index.mjs';

describe('notifications to a GTK notification server', () => {
  let world;
  let notifications;
  let app;
  before(async () => {
    world = await startWorld();
    notifications = await startNotificationHost(world, { gtk: true });
    app = await launchApp(world);
  });
  after(async () => {
    await app?.quit();
    await notifications?.stop();
    await world?.stop();
  });

  it('sends title and body as typed', async () => {
    await waitVisible(app.driver, '#auth-screen');
    await waitUntil(
      () => app.driverProcess.output.includes('Desktop notifications go to a GTK notification server'),
      'the notification server found',
    );
    await app.driver.executeAsyncScript(
      `const done = arguments[0];
       Notification.requestPermission().then(() => {
         new Notification('Brief <ready>', { body: "Tom & Jerry's <b>report</b>" });
         done();
       });`,
    );
    const shown = await waitUntil(() => notifications.shown().length > 0 && notifications.shown(), 'the notification');
    assert.deepEqual(
      shown.map(({ summary, body }) => ({ summary, body })),
      [{ summary: 'Brief <ready>', body: "Tom & Jerry's <b>report</b>" }],
    );
  });
});
