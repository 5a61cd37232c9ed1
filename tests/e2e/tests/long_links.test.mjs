// A link the service chooses may be of any length: a megabyte of it is
// answered with a message, and the window goes on working.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';

import { baseRoutes, click, invoke, showAppsGrid, signedInWorld, waitForToast, waitVisible } from '../harness/index.mjs';

const MEGABYTE = 'a'.repeat(1 << 20);
const LONG_APP_LINK = `https://auth.example/authorize?app=slack&x=${MEGABYTE}`;

const routes = () =>
  baseRoutes([
    {
      method: 'GET',
      path: '/app/composio/toolkits',
      body: { ok: true, toolkits: [{ slug: 'slack', name: 'Slack', isConnected: false, connectedAccounts: [] }] },
    },
    { method: 'POST', path: '/app/composio/connect', body: { ok: true, redirectUrl: LONG_APP_LINK } },
  ]);

describe('a megabyte of link', () => {
  const ctx = signedInWorld({ routes });
  let driver;
  before(() => ({ driver } = ctx));

  it("a connected app's link of a megabyte is answered, and the window goes on", async () => {
    await showAppsGrid(driver);
    await waitVisible(driver, '.toolkit-card');
    await click(driver, '.toolkit-card .toolkit-card-btn');
    // A system browser cannot take a megabyte as its argument: what the
    // user sees is the failure, with the start of the address only.
    const toast = await waitForToast(driver, /^Failed to connect: Failed to open https:\/\/auth\.example\/authorize\?app=slack&x=a+…: /);
    assert.ok(toast.text.length < 1000, `a short toast, not ${toast.text.length} characters`);
    const info = await invoke(driver, 'get_app_info', {});
    assert.equal(info.ok, true);
  });

  it('the native rule answers a megabyte of address of every kind with a short message', async () => {
    const cases = [
      [`mailto:${MEGABYTE}`, /^Failed to open mailto:a+…: /],
      [`file:///${MEGABYTE}`, /^shell\.open refused file:\/\/\/a+…: only mailto:, tel:, http:\/\/ and https:\/\/ addresses are opened$/],
      [`https://example.com/${MEGABYTE}\u202e`, /^shell\.open refused the address: it holds a direction-control character$/],
      [`https://example.com/${MEGABYTE}\n`, /^shell\.open refused the address: it holds a control character$/],
    ];
    for (const [url, error] of cases) {
      const reply = await invoke(driver, 'shell.open', { url });
      assert.equal(reply.ok, false, url.slice(0, 40));
      assert.match(reply.error, error);
    }
    assert.equal((await invoke(driver, 'get_app_info', {})).ok, true);
  });
});
