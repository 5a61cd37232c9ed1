// Native notifications as the notification server receives them. A GTK
// server shows a body as plain text and gets it as the page gave it; a
// freedesktop server may read a body as markup and gets it escaped. Either
// way a direction control in a title or a body arrives as a visible mark, even
// from a caller that did not mark it: the page asks the bridge directly here.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { invoke, launchApp, startNotificationHost, startWorld, waitUntil, waitVisible } from '../harness/index.mjs';

const TITLE = 'Brief <ready> \u202Efdp.exe';
const BODY = "Tom & Jerry's <b>report</b> \u2067\u200F";

const SERVERS = [
  {
    kind: 'a GTK notification server',
    gtk: true,
    shown: { summary: 'Brief <ready> ⟪U+202E⟫fdp.exe', body: "Tom & Jerry's <b>report</b> ⟪U+2067⟫⟪U+200F⟫" },
  },
  {
    kind: 'a freedesktop notification server',
    gtk: false,
    shown: { summary: 'Brief <ready> ⟪U+202E⟫fdp.exe', body: "Tom &amp; Jerry's &lt;b&gt;report&lt;/b&gt; ⟪U+2067⟫⟪U+200F⟫" },
  },
];

for (const server of SERVERS) {
  describe(`notifications to ${server.kind}`, () => {
    let world;
    let notifications;
    let app;
    before(async () => {
      world = await startWorld();
      notifications = await startNotificationHost(world, { gtk: server.gtk });
      app = await launchApp(world);
    });
    after(async () => {
      await app?.quit();
      await notifications?.stop();
      await world?.stop();
    });

    it('receives title and body as plain text, direction controls as marks', async () => {
      await waitVisible(app.driver, '#auth-screen');
      if (server.gtk) {
        await waitUntil(
          () => app.driverProcess.output.includes('Desktop notifications go to a GTK notification server'),
          'the notification server found',
        );
      }
      assert.deepEqual(await invoke(app.driver, 'notification.requestPermission', {}), { ok: true, value: 'granted' });
      assert.deepEqual(await invoke(app.driver, 'notification.show', { title: TITLE, body: BODY }), { ok: true, value: null });
      const shown = await waitUntil(() => notifications.shown().length > 0 && notifications.shown(), 'the notification');
      assert.deepEqual(
        shown.map(({ summary, body }) => ({ summary, body })),
        [server.shown],
      );
    });

    it("leaves the web view's own notification object unused: it is never granted", async () => {
      const answer = await app.driver.executeAsyncScript(
        `const done = arguments[0];
         Promise.resolve(window.Notification ? Notification.requestPermission() : 'none').then(done, (e) => done(String(e)));`,
      );
      assert.notEqual(answer, 'granted');
    });
  });
}
