// The sample data that `make run` seeds the service double with: every reply
// must read as what the application expects, and the browser sign-in must
// lead back to the application. Commands that this build does not have yet
// are skipped.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';

import {
  click,
  invoke,
  launchApp,
  openedUrls,
  runDirect,
  startWorld,
  waitForExit,
  waitForStartup,
  waitUntil,
  waitVisible,
  WAIT_MS,
} from '../harness/index.mjs';

const seedFolder = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../scripts/sample-service');
const seed = (name) => fs.readFileSync(path.join(seedFolder, name), 'utf8');
const routes = (baseUrl) => JSON.parse(seed('routes.json').replaceAll('@BASE_URL@', baseUrl));
const tasksBoard = JSON.parse(seed('tasks-board.json'));
const signIn = JSON.parse(seed('sign-in.json'));
const MISSING = /is not available in this build$/;

// The sign-in link a connect page hands over.
async function signInLinkOn(connectUrl) {
  const page = await (await fetch(connectUrl)).text();
  return new URL(page.match(/href="(quorvane:\/\/auth\/callback[^"]+)"/)[1].replaceAll('&amp;', '&'));
}

describe('make run sample service', () => {
  let world;
  let app;

  before(async () => {
    world = await startWorld({ routes, tasksBoard, signIn });
    app = await launchApp(world);
  });
  after(async () => {
    await app?.quit();
    await world?.stop();
  });

  async function call(t, name, args) {
    const reply = await invoke(app.driver, name, args);
    if (!reply.ok && MISSING.test(reply.error)) {
      t.skip(`${name} is not in this build`);
      return null;
    }
    return reply;
  }

  it('signs in through the browser sign-in', async (t) => {
    const start = await call(t, 'desktop_auth_start', {
      codeChallenge: 'challenge',
      stateValue: 'state',
      platform: 'linux',
      deviceName: 'Desktop linux',
    });
    if (!start) return;
    assert.equal(start.ok, true, start.error);
    assert.equal(start.value.connect_url, `${world.serviceUrl}/connect?challenge_id=${start.value.challenge_id}`);
    const link = await signInLinkOn(start.value.connect_url);
    assert.equal(link.searchParams.get('state'), start.value.state);
    assert.equal(link.searchParams.get('challenge_id'), start.value.challenge_id);

    const exchange = await call(t, 'desktop_auth_exchange', {
      challengeId: link.searchParams.get('challenge_id'),
      code: link.searchParams.get('code'),
      codeVerifier: 'verifier',
      platform: 'linux',
      deviceName: 'Desktop linux',
    });
    if (!exchange) return;
    assert.equal(exchange.ok, true, exchange.error);
    assert.equal(exchange.value.user.email, 'sample@quorvane.test');
  });

  // The page takes each sign-in link once: a second sign-in in the same run
  // completes only with a link of its own.
  it('two browser sign-ins in one run each hand over a link of their own, and both complete', async () => {
    const links = [];
    assert.equal(await waitForStartup(app.driver), 'auth');
    for (const round of [1, 2]) {
      const opened = openedUrls(world.profile).length;
      await click(app.driver, '#auth-submit');
      const connectUrl = await waitUntil(() => openedUrls(world.profile)[opened], `the connect page of sign-in ${round}`);
      const link = await signInLinkOn(connectUrl);
      links.push(link);
      const later = runDirect(world, [link.href]);
      assert.equal((await waitForExit(later, WAIT_MS)).code, 0, later.output);
      await waitVisible(app.driver, '#app-screen');
      await click(app.driver, '.app-header-right .header-btn:last-child');
      await waitVisible(app.driver, '#auth-screen');
    }
    for (const name of ['code', 'state', 'challenge_id']) {
      assert.notEqual(links[0].searchParams.get(name), links[1].searchParams.get(name), name);
    }
  });

  const listings = [
    { name: 'list_team_agents', args: {}, check: (v) => assert.equal(v.length, 3) },
    { name: 'list_agent_notes', args: { agentId: 'agent-ada' }, check: (v) => assert.equal(v.length, 1) },
    { name: 'list_agent_notes', args: { agentId: 'agent-bram' }, check: (v) => assert.deepEqual(v.map((n) => n.can_delete), [true, false]) },
    { name: 'list_inbox_items', args: {}, check: (v) => assert.equal(v.filter((i) => i.status === 'pending').length, 5) },
    { name: 'list_stowbay_files', args: { limit: 25 }, check: (v) => assert.deepEqual([v.total, v.files.length], [40, 25]) },
    {
      name: 'list_stowbay_files',
      args: { limit: 25, offset: 25 },
      check: (v) => assert.deepEqual([v.total, v.files[0].id, v.files.length], [40, 'file-26', 15]),
    },
    {
      name: 'list_stowbay_files',
      args: { fileType: 'images', limit: 25 },
      check: (v) => assert.ok(v.files.length > 0 && v.files.every((f) => f.mime_type.startsWith('image/'))),
    },
    {
      name: 'list_composio_toolkits',
      args: {},
      check: (v) => assert.deepEqual([v.length, v.filter((t) => t.is_connected).length], [12, 3]),
    },
    {
      name: 'tasks_request',
      args: { args: { method: 'GET', path: '/app/tasks' } },
      check: (v) => {
        assert.equal(v.status, 200);
        assert.deepEqual(new Set(v.json.tasks.map((t) => t.status)), new Set(['todo', 'doing', 'verify', 'done']));
        assert.ok(v.json.tasks.some((t) => t.assignee_agent_id) && v.json.tasks.some((t) => t.assignee_user_id));
      },
    },
    {
      name: 'tasks_request',
      args: { args: { method: 'GET', path: '/app/tasks/tsk_0301/comments' } },
      check: (v) => assert.equal(v.json.comments.length, 2),
    },
    { name: 'poll_inbox_events', args: {}, check: (v) => assert.deepEqual(v.events, []) },
    { name: 'poll_desktop_notifications', args: {}, check: (v) => assert.deepEqual(v.notifications, []) },
  ];
  it('answers the Add Agent form with each of its outcomes in turn, and a creation completes after polls', async (t) => {
    await invoke(app.driver, 'save_session', { token: 'sample-access-token', user: 'sample@quorvane.test' });
    const args = { name: 'Sample', suggestedUsername: 'sample_bot', roleSlugs: [] };
    const created = await call(t, 'request_managed_bot_agent', args);
    if (!created) return;
    assert.equal(created.value.creation_link, `${world.serviceUrl}/telegram/newbot`);
    assert.equal((await call(t, 'request_managed_bot_agent', args)).error, 'TELEGRAM_REQUIRED');
    assert.equal((await call(t, 'request_managed_bot_agent', args)).error, 'QUANTITY_CONFIRM:3:4');
    const states = [];
    for (let i = 0; i < 3; i++) {
      states.push((await call(t, 'poll_managed_bot_request', { requestId: created.value.request_id })).value.status);
    }
    assert.deepEqual(states, ['pending', 'pending', 'completed']);
  });

  for (const { name, args, check } of listings) {
    it(`answers ${name} ${JSON.stringify(args)} from the sample data once signed in`, async (t) => {
      // The sign-in test above stores the credential; without that command
      // in this build, a saved session does the same.
      await invoke(app.driver, 'save_session', { token: 'sample-access-token', user: 'sample@quorvane.test' });
      const reply = await call(t, name, args);
      if (!reply) return;
      assert.equal(reply.ok, true, reply.error);
      check(reply.value);
    });
  }
});
