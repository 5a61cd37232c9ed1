// One instance: the first launch's upload paths, a later launch's links and
// paths, and the global shortcut, all arriving in the page as events.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import {
  baseRoutes,
  click,
  invoke,
  launchApp,
  named,
  pressKeys,
  readQuestion,
  recordEvents,
  recordedEvents,
  runDirect,
  signInForLaterLaunches,
  startWorld,
  waitForEvents,
  waitForExit,
  waitHidden,
  waitUntil,
  waitVisible,
  WAIT_MS,
} from '../harness/index.mjs';

const EVENTS = ['qv-deep-link-forwarded', 'qv-stowbay-deep-link', 'qv-stowbay-cli-upload', 'quick-invoke', 'deep-link-received'];
const FIRST_LINK = 'quorvane://auth/callback?code=first&state=s0&challenge_id=c0';
const HANDOFF_DELAY_MS = 1500;

describe('launches and shortcut', () => {
  let world;
  let app;
  let firstPaths;
  // When the test's own event recorder was listening, at the latest.
  let recordingSince;

  before(async () => {
    world = await startWorld({ routes: baseRoutes() });
    const files = path.join(world.root, 'first');
    fs.mkdirSync(files);
    firstPaths = ['one.txt', 'two words.pdf'].map((name) => path.join(files, name));
    for (const file of firstPaths) fs.writeFileSync(file, 'x');
    // A session in the keyring, so that the page of the launch under test
    // asks about the upload paths it is handed (signed out, it drops them).
    await signInForLaterLaunches(world);
    app = await launchApp(world, { args: [FIRST_LINK, '--stowbay-upload', ...firstPaths] });
    await recordEvents(app.driver, EVENTS);
    recordingSince = Date.now();
  });
  after(async () => {
    await app?.quit();
    await world?.stop();
  });

  // A later launch with the world's environment, from `cwd`; it hands its
  // arguments over, says so in one line and ends at once with status 0,
  // without ever starting a page of its own (its start-up steps are logged).
  async function laterLaunch(args, cwd = world.root) {
    const later = runDirect(world, args, { cwd, env: { ...world.env(), SPDLOG_LEVEL: 'debug' } });
    const { code } = await waitForExit(later, WAIT_MS);
    assert.equal(code, 0, later.output);
    assert.match(later.output, /already running: handed this launch's arguments to its window/);
    assert.match(later.output, /start-up: instance registered/);
    assert.doesNotMatch(later.output, /start-up: page load started/);
  }

  it('hands the first launch\'s --stowbay-upload paths over no earlier than 1.5 s after start', async (t) => {
    // The page's own listener always has them: it asks about the upload.
    await waitVisible(app.driver, '#modal-confirm');
    assert.deepEqual((await readQuestion(app.driver)).files, firstPaths);
    await click(app.driver, '#modal-confirm .btn-secondary');
    await waitHidden(app.driver, '#modal-confirm');
    // The test's recorder starts listening only once the launch has answered
    // WebDriver; on a busy machine that can be after the hand-over was due,
    // and then the hand-over's time cannot be seen.
    if (recordingSince >= app.launchedAt + HANDOFF_DELAY_MS) {
      t.diagnostic(`the recorder listened ${recordingSince - app.launchedAt} ms after the start: the time is not checked`);
      return;
    }
    const events = await waitForEvents(app.driver, (e) => named(e, 'qv-stowbay-cli-upload').length > 0, 'upload paths');
    const [handoff] = named(events, 'qv-stowbay-cli-upload');
    assert.deepEqual(handoff.payload, firstPaths);
    assert.ok(handoff.at - app.launchedAt >= HANDOFF_DELAY_MS, `after ${handoff.at - app.launchedAt} ms`);
  });

  it('keeps the first launch\'s links for the page', async () => {
    assert.deepEqual(await invoke(app.driver, 'deepLink.getCurrent', {}), { ok: true, value: [FIRST_LINK] });
  });

  it('forwards a later launch\'s other application links once, as a new link', async () => {
    const link = 'quorvane://composio/connected?toolkit=gmail';
    const before = (await recordedEvents(app.driver)).length;
    await laterLaunch([link]);
    const events = (await waitForEvents(app.driver, (e) => e.length > before, 'the new link')).slice(before);
    assert.deepEqual(
      events.map(({ event, payload }) => ({ event, payload })),
      [{ event: 'deep-link-received', payload: [link] }],
    );
  });

  it('logs a later launch\'s arguments on one line, every control and direction control escaped', async () => {
    // What a web page can put into a link it opens: a C1 control (which some
    // terminals obey), a line break and a right-to-left override.
    const link = 'quorvane://composio/connected/\u0085\u202egnp.exe\n[info] forged?toolkit=gmail';
    const before = (await recordedEvents(app.driver)).length;
    await laterLaunch([link]);
    // The link still reaches the page, once.
    const events = (await waitForEvents(app.driver, (e) => e.length > before, 'the new link')).slice(before);
    assert.deepEqual(events.map(({ payload }) => payload), [[link]]);
    const intercepted = (l) => l.includes('Secondary launch intercepted with argv: ') && l.includes('gnp.exe');
    await waitUntil(() => app.driverProcess.output.split('\n').some(intercepted), 'the later launch logged');
    const logged = app.driverProcess.output.split('\n').find(intercepted);
    assert.ok(logged.endsWith(', "quorvane://composio/connected/\\u{85}\\u{202e}gnp.exe\\n[info] forged?…"]'), logged);
    assert.doesNotMatch(app.driverProcess.output, /[\u0085\u202e]/u);
    assert.doesNotMatch(app.driverProcess.output, /^\[info\] forged/m);
  });

  it('forwards a later launch\'s links and paths as three events, in order, with absolute paths', async () => {
    const folder = path.join(world.root, 'later');
    fs.mkdirSync(path.join(folder, 'sub'), { recursive: true });
    const auth = 'quorvane://auth/callback?code=abc&state=s1&challenge_id=c1';
    const upload = 'quorvane://stowbay/upload?paths=%2Ftmp%2Fa.txt';
    const before = (await recordedEvents(app.driver)).length;

    await laterLaunch([auth, upload, '--stowbay-upload', 'sub/a.txt', 'b c.txt', '/abs/d.txt', '-x', 'e.txt'], folder);

    const events = (await waitForEvents(app.driver, (e) => e.length >= before + 3, 'three events')).slice(before);
    assert.deepEqual(
      events.map(({ event, payload }) => ({ event, payload })),
      [
        { event: 'qv-deep-link-forwarded', payload: [auth] },
        { event: 'qv-stowbay-deep-link', payload: [upload] },
        {
          event: 'qv-stowbay-cli-upload',
          payload: [path.join(folder, 'sub/a.txt'), path.join(folder, 'b c.txt'), '/abs/d.txt'],
        },
      ],
    );
  });

  it('stops calling a handler once it has been unlistened', async () => {
    await app.driver.executeAsyncScript(
      `const done = arguments[0];
       window.__unlistenedCalls = 0;
       window.quorvaneShell.listen('qv-stowbay-cli-upload', () => { window.__unlistenedCalls++; })
         .then((unlisten) => unlisten()).then(done);`,
    );
    const before = (await recordedEvents(app.driver)).length;
    await laterLaunch(['--stowbay-upload', '/after-unlisten']);
    await waitForEvents(app.driver, (e) => e.length > before, 'the recorder\'s event');
    assert.equal(await app.driver.executeScript('return window.__unlistenedCalls;'), 0);
  });

  it('sends one "quick-invoke" for one press of Ctrl+Shift+C', async () => {
    const before = (await recordedEvents(app.driver)).length;
    await pressKeys(world, 'ctrl+shift+c');
    await waitForEvents(app.driver, (e) => named(e.slice(before), 'quick-invoke').length > 0, 'quick-invoke');
    // The key's release reached the application before this later launch
    // did, so a second event from the same key press would be here by now.
    await laterLaunch(['--stowbay-upload', '/barrier']);
    const events = await waitForEvents(
      app.driver,
      (e) => e.slice(before).some((x) => x.event === 'qv-stowbay-cli-upload'),
      'the barrier event',
    );
    const after = events.slice(before);
    assert.equal(named(after, 'quick-invoke').length, 1, JSON.stringify(after));
    assert.equal(named(after, 'quick-invoke')[0].payload, null);
  });
});
