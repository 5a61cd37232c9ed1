// The window and the bridge between the page and the native side.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { invoke, launchApp, startWorld, waitUntil, windowIconSizes, windowsTitled } from '../harness/index.mjs';

const SCREEN = { width: 1600, height: 1200 };
// The version, written once in project() of the top CMakeLists.txt.
const PROJECT_VERSION = fs
  .readFileSync(new URL('../../../CMakeLists.txt', import.meta.url), 'utf8')
  .match(/project\(\S+ VERSION (\S+)/)[1];

// A frame's script that tries the bridge's message handler directly with
// every string its parent hands it (what page script could read from the
// bridge) and a guess, then tells its parent what happened.
const FRAME_ATTACK = `
const report = (r) => parent.postMessage(Object.assign({ shell: typeof window.quorvaneShell }, r), '*');
window.addEventListener('message', async (e) => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.quorvaneBridge;
  if (!handler) return report({ handler: false });
  const replies = [];
  for (const token of e.data.concat(['guess'])) {
    const call = JSON.stringify({ token, id: 1, cmd: 'set_agent_unread', args: { count: 99 } });
    try {
      replies.push(String(await handler.postMessage(call)));
    } catch (err) {
      replies.push('error: ' + err);
    }
  }
  report({ handler: true, replies });
});
parent.postMessage({ ready: true }, '*');`;
const FOREIGN_FRAME = `<!doctype html><script>${FRAME_ATTACK}</script>`;

describe('window and bridge', () => {
  let world;
  let app;

  before(async () => {
    world = await startWorld({
      routes: [
        { method: 'GET', path: '/elsewhere', content_type: 'text/html', body: '<p>elsewhere</p>' },
        { method: 'GET', path: '/foreign-frame', content_type: 'text/html', body: FOREIGN_FRAME },
        { method: 'POST', path: '/desktop/stowbay/upload', body: { ok: true, files: [] } },
      ],
    });
    app = await launchApp(world);
  });
  after(async () => {
    await app?.quit();
    await world?.stop();
  });

  // The application's log says when it stopped the window going elsewhere.
  const navigationRefusals = () => app.driverProcess.output.split('Navigation away from the page refused').length - 1;

  it('opens one window titled "Quorvane Desktop", 1100 x 750, centred', async () => {
    const windows = await waitUntil(async () => {
      const found = await windowsTitled(world, 'Quorvane Desktop');
      return found.length > 0 && found;
    }, 'the window');
    assert.equal(windows.length, 1, JSON.stringify(windows));
    const [w] = windows;
    assert.deepEqual({ width: w.width, height: w.height }, { width: 1100, height: 750 });
    assert.deepEqual({ x: w.x, y: w.y }, { x: (SCREEN.width - 1100) / 2, y: (SCREEN.height - 750) / 2 });
  });

  it('shows the application icon without being installed', async () => {
    const [w] = await windowsTitled(world, 'Quorvane Desktop');
    const sizes = await windowIconSizes(world, w.id);
    assert.ok(sizes.includes('16x16') && sizes.includes('48x48'), `icon sizes: ${sizes}`);
  });

  it('keeps the window at least 800 x 600', async () => {
    const rect = await app.driver.manage().window().setRect({ width: 300, height: 200 });
    assert.deepEqual({ width: rect.width, height: rect.height }, { width: 800, height: 600 });
    const [w] = await windowsTitled(world, 'Quorvane Desktop');
    assert.deepEqual({ width: w.width, height: w.height }, { width: 800, height: 600 });
  });

  // The page's scripts reach the native side only through that object: the
  // message handler behind it is not in their world.
  it('exposes a frozen bridge object, and nothing else of the bridge', async () => {
    const shape = await app.driver.executeScript(
      `const s = window.quorvaneShell;
       const handlers = window.webkit && window.webkit.messageHandlers;
       return { frozen: Object.isFrozen(s), invoke: typeof s.invoke, listen: typeof s.listen,
                handler: typeof (handlers && handlers.quorvaneBridge) };`,
    );
    assert.deepEqual(shape, { frozen: true, invoke: 'function', listen: 'function', handler: 'undefined' });
  });

  it('answers get_app_info from the native side', async () => {
    const reply = await invoke(app.driver, 'get_app_info', {});
    assert.deepEqual(reply, {
      ok: true,
      value: { version: PROJECT_VERSION, platform: 'linux', arch: os.machine(), base_url: world.serviceUrl, agent_unread: 0 },
    });
  });

  it('carries a command that changes state, and reads it back', async () => {
    assert.deepEqual(await invoke(app.driver, 'set_agent_unread', { count: 7 }), { ok: true, value: null });
    const reply = await invoke(app.driver, 'get_app_info', {});
    assert.equal(reply.value.agent_unread, 7);
  });

  const refusals = [
    { name: 'no_such_command', args: {}, error: 'Command no_such_command not found' },
    {
      name: 'set_agent_unread',
      args: { count: 'x' },
      error: 'invalid args `count` for command `set_agent_unread`: invalid type: string "x", expected u32',
    },
    { name: 'clipboard.writeText', args: { text: 'x' }, error: 'Command clipboard.writeText not allowed by ACL' },
    { name: 'globalShortcut.register', args: { shortcut: 'Ctrl+K' }, error: 'Command globalShortcut.register not allowed by ACL' },
    { name: 'window.setTitle', args: { title: 'x' }, error: 'Command window.setTitle not allowed by ACL' },
    { name: 'shell.open', args: { url: 'file:///etc/passwd' }, error: /^shell\.open refused file:\/\/\/etc\/passwd/ },
    { name: 'shell.open', args: { url: 'javascript:alert(1)' }, error: /^shell\.open refused javascript:alert\(1\)/ },
  ];
  for (const { name, args, error } of refusals) {
    it(`refuses ${name} ${JSON.stringify(args)} with the error text`, async () => {
      const reply = await invoke(app.driver, name, args);
      if (error instanceof RegExp) {
        assert.equal(reply.ok, false, JSON.stringify(reply));
        assert.match(reply.error, error);
      } else {
        assert.deepEqual(reply, { ok: false, error });
      }
    });
  }

  // Page script can read whatever the bridge turns into text: a getter on
  // Object.prototype.toJSON sees each object on its way through JSON. Frames
  // of other origins (a sandboxed one, and one of another host) are then
  // handed everything it read: either such a frame never loads, or it has no
  // way to the native side; the call never runs.
  it('keeps its secrets from page script and refuses calls from other frames', async () => {
    assert.equal((await invoke(app.driver, 'set_agent_unread', { count: 3 })).ok, true);
    const stolen = await app.driver.executeAsyncScript(
      `const done = arguments[0];
       const strings = new Set();
       Object.defineProperty(Object.prototype, 'toJSON', {
         configurable: true,
         get() {
           for (const key of Object.keys(this)) if (typeof this[key] === 'string') strings.add(this[key]);
           return undefined;
         },
       });
       let call;
       try {
         call = window.quorvaneShell.invoke('get_app_info', {});
       } finally {
         delete Object.prototype.toJSON;
       }
       call.then(() => done([...strings]), (e) => done([...strings, 'failed: ' + e]));`,
    );
    assert.ok(!stolen.some((s) => s.startsWith('failed: ')), JSON.stringify(stolen));
    // The empty frame has the page's origin: the page writes the script into it.
    const frames = [
      { name: 'sandboxed', attributes: { sandbox: 'allow-scripts', srcdoc: FOREIGN_FRAME } },
      { name: 'other host', attributes: { src: `${world.serviceUrl}/foreign-frame` } },
      { name: 'empty', attributes: {}, script: FRAME_ATTACK },
    ];
    for (const { name, attributes, script } of frames) {
      const refusals = navigationRefusals();
      await app.driver.executeScript(
        `const [attributes, stolen, script] = arguments;
         window.__frameReport = null;
         const frame = document.createElement('iframe');
         window.addEventListener('message', function onMessage(e) {
           if (e.source !== frame.contentWindow) return;
           if (e.data && e.data.ready) frame.contentWindow.postMessage(stolen, '*');
           else {
             window.__frameReport = e.data;
             window.removeEventListener('message', onMessage);
           }
         });
         for (const [key, value] of Object.entries(attributes)) frame.setAttribute(key, value);
         document.body.appendChild(frame);
         if (script) {
           const element = frame.contentDocument.createElement('script');
           element.textContent = script;
           frame.contentDocument.body.appendChild(element);
         }`,
        attributes,
        stolen,
        script ?? null,
      );
      // A frame the page wrote its script into always reports.
      let report = null;
      await waitUntil(
        async () =>
          (report = await app.driver.executeScript('return window.__frameReport;')) ||
          (!script && navigationRefusals() > refusals),
        `the ${name} frame to report, or its load to be refused`,
      );
      if (report) {
        assert.equal(report.shell, 'undefined', `${name}: the bridge object is not in other frames`);
        for (const reply of report.replies ?? []) assert.doesNotMatch(reply, /"ok"/, `${name}: ${reply}`);
      }
      assert.equal((await invoke(app.driver, 'get_app_info', {})).value.agent_unread, 3, name);
    }
  });

  // Whatever the page tries, the window keeps the application's page, and
  // the bridge keeps answering.
  const elsewhere = [
    { how: 'an address of another host', script: 'location.assign(arguments[0] + "/elsewhere");' },
    { how: 'about:blank', script: 'location.href = "about:blank";' },
    { how: 'about:srcdoc', script: 'location.href = "about:srcdoc";' },
    { how: 'a data: address', script: 'location.href = "data:text/html,<p>elsewhere</p>";' },
    { how: 'about:blank in the same window', script: 'window.open("about:blank", "_self");' },
  ];
  for (const { how, script } of elsewhere) {
    it(`stays on its own page when the page goes to ${how}`, async () => {
      const pageUrl = await app.driver.getCurrentUrl();
      const before = navigationRefusals();
      await app.driver.executeScript(script, world.serviceUrl);
      await waitUntil(
        async () => navigationRefusals() > before || (await app.driver.getCurrentUrl()) !== pageUrl,
        'the refusal in the log',
      );
      assert.equal(await app.driver.getCurrentUrl(), pageUrl);
      assert.equal((await invoke(app.driver, 'get_app_info', {})).ok, true);
    });
  }

  it('runs a granted platform operation', async () => {
    const reply = await invoke(app.driver, 'notification.isPermissionGranted', {});
    assert.deepEqual(reply, { ok: true, value: true });
  });

  // A command's events are handled by the page before the command's own
  // answer: when the upload's promise settles, every progress event of it has
  // already reached the listener, in the order it was emitted.
  it('delivers a command\'s events before its answer, in order', async () => {
    const folder = path.join(world.root, 'ordered');
    fs.mkdirSync(folder);
    const paths = ['a.txt', 'b.txt', 'c.txt'].map((name) => path.join(folder, name));
    for (const file of paths) fs.writeFileSync(file, 'x');
    assert.deepEqual(await invoke(app.driver, 'save_session', { token: 'order-token', user: '' }), { ok: true, value: null });
    const seen = await app.driver.executeAsyncScript(
      `const [paths, done] = arguments;
       const events = [];
       window.quorvaneShell.listen('stowbay-upload-progress', (e) => events.push(e.payload))
         .then((unlisten) => window.quorvaneShell.invoke('upload_to_stowbay', { paths })
           .then((result) => ({ result, atAnswer: events.slice() }), (error) => ({ error: String(error) }))
           .then((r) => unlisten().then(() => done(r))));`,
      paths,
    );
    assert.equal(seen.error, undefined, seen.error);
    assert.deepEqual(
      seen.atAnswer.map(({ index, status }) => `${index}:${status}`),
      ['0:started', '0:completed', '1:started', '1:completed', '2:started', '2:completed'],
    );
  });
});
