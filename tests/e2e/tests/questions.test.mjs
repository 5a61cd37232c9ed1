// Questions in the real window: above the toasts, with their buttons on
// screen whatever the service named, listing the files an upload link names
// as Confirm would send them, holding the keyboard while they show, and gone
// with the account that asked them.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, it } from 'node:test';

import {
  addRoutes,
  APP_TITLE,
  baseRoutes,
  chooseAgentAction,
  clearDoubleRequests,
  doubleRequests,
  markedPanel,
  named,
  pressConfirm,
  pressKeys,
  readQuestion,
  recordEvents,
  runDirect,
  screenshot,
  SECOND_ACCOUNT_TOKEN,
  secondAccountRoutes,
  signedInWorld,
  signInSecondAccount,
  toasts,
  waitForEvents,
  waitForExit,
  waitForPage,
  waitForRequests,
  waitHidden,
  waitVisible,
  WAIT_MS,
  windowsTitled,
  xdotool,
} from '../harness/index.mjs';

const AGENTS = [
  { id: 'agent-ada', display_name: 'Ada', bot_username: 'ada_bot', status: 'active', setup_step: 'active', agent_id: 'run-1' },
  { id: 'agent-long', display_name: 'Long', status: 'active', setup_step: 'active', agent_id: 'run-2' },
];
const uploadReply = {
  ok: true,
  files: [{ id: 'up-1', filename: 'x', file_size: 5, file_size_formatted: '5 B', mime_type: 'text/plain', created_at: '2026-12-17T10:00:00Z' }],
};
const routes = (baseUrl) =>
  baseRoutes([
    { method: 'GET', path: '/desktop/agents', body: { ok: true, agents: AGENTS } },
    { method: 'POST', path: '/app/team/agents/agent-long/instance/reboot', body: { ok: true } },
    { method: 'POST', path: '/desktop/stowbay/upload', body: uploadReply },
    { method: 'GET', path: '/desktop/stowbay/files', body: { ok: true, total: 0, files: [] } },
    ...secondAccountRoutes(baseUrl),
  ]);

const uploadLink = (paths) => `quorvane://stowbay/upload?paths=${encodeURIComponent(paths.join('|'))}`;

// Hands links to the running window as a later launch does.
async function laterLaunch(world, args) {
  const later = runDirect(world, args);
  assert.equal((await waitForExit(later, WAIT_MS)).code, 0, later.output);
}

// Where the question's buttons are, and whether each is what a point at its
// centre finds (nothing drawn over it).
const BUTTONS = `return ['modal-confirm-cancel', 'modal-confirm-btn'].map((id) => {
  const r = document.getElementById(id).getBoundingClientRect();
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return {
    id,
    inside: r.width > 0 && r.height > 0 && r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth,
    onTop: hit === document.getElementById(id) || document.getElementById(id).contains(hit),
  };
});`;
const buttonsOnScreen = [
  { id: 'modal-confirm-cancel', inside: true, onTop: true },
  { id: 'modal-confirm-btn', inside: true, onTop: true },
];

// Gives the window the keyboard, as a user's click on its title bar would,
// without a click in the page (which would move the page's focus).
async function focusWindow(world) {
  const [window] = await windowsTitled(world, APP_TITLE);
  await xdotool(world, ['windowfocus', '--sync', window.id]);
}

const focusedId = (driver) => driver.executeScript('return document.activeElement?.id || document.activeElement?.tagName;');
const waitForFocus = (driver, id) =>
  waitForPage(driver, 'return document.activeElement?.id === arguments[0];', `the focus on #${id}`, WAIT_MS, id);

describe('questions', () => {
  let files;
  const ctx = signedInWorld(
    { routes },
    {
      prepare: (world) => {
        files = path.join(world.root, 'files');
        fs.mkdirSync(path.join(files, '.ssh'), { recursive: true });
        for (const name of ['holiday.jpg', '.ssh/id_rsa', 'line\nbreak.txt', 'waiting.txt']) {
          fs.writeFileSync(path.join(files, name), `content of ${name}\n`);
        }
      },
    },
  );
  let world;
  let driver;

  before(async () => {
    ({ world, driver } = ctx);
    await waitVisible(driver, '#main-content .agent-row');
  });

  it('toasts are drawn under an open question, from the first question on', async () => {
    await chooseAgentAction(driver, 'agent-ada', 'reboot');
    await waitVisible(driver, '#modal-confirm');
    // Eight upload links naming nothing that can be sent: eight warnings.
    const links = Array.from({ length: 8 }, (_, i) => uploadLink([`bad\n${i}`]));
    await laterLaunch(world, links);
    // Toasts let clicks through, and the question makes them inert; made to
    // take clicks for this one look, a point in any toast finds the question
    // drawn over it. Looked at the moment all eight show, before any fades.
    const hits = await waitForPage(
      driver,
      `const container = document.getElementById('notif-container');
       if (container.querySelectorAll('.notif').length !== 8) return null;
       const inert = container.hasAttribute('inert');
       container.removeAttribute('inert');
       const style = document.createElement('style');
       style.textContent = '.notif { pointer-events: auto !important; }';
       document.head.append(style);
       const hits = [...container.querySelectorAll('.notif')].map((toast) => {
         const r = toast.getBoundingClientRect();
         return document.getElementById('modal-confirm').contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
       });
       style.remove();
       if (inert) container.setAttribute('inert', '');
       return hits;`,
      'eight toasts',
    );
    assert.deepEqual(hits, Array(8).fill(true));
    assert.deepEqual(await driver.executeScript(BUTTONS), buttonsOnScreen);
    await screenshot(world, driver, 'question-over-toasts');
    assert.deepEqual(new Set((await toasts(driver)).map((t) => t.text)), new Set(['Nothing to upload: 1 name with control characters left out']));
    await driver.executeScript('document.getElementById("modal-confirm-cancel").click()');
    await waitHidden(driver, '#modal-confirm');
  });

  it('a 2 MB agent name in "Reboot …?" is cut before drawing; Cancel and Confirm stay on screen', async () => {
    // The name as the agents list hands it to the question (the list's own
    // drawing of such a name is not what this is about).
    await driver.executeScript('confirmRebootAgent("agent-long", "N".repeat(2 * 1024 * 1024))');
    await waitVisible(driver, '#modal-confirm');
    const title = (await readQuestion(driver)).title;
    assert.ok([...title].length <= 80, `${title.length} characters`);
    assert.match(title, /^Reboot "N+…N+"\?$/);
    assert.deepEqual(await driver.executeScript(BUTTONS), buttonsOnScreen);
    await screenshot(world, driver, 'question-long-name');
    await pressConfirm(driver);
    await waitForRequests(world, { method: 'POST', path: '/app/team/agents/agent-long/instance/reboot' }, 1, 'the reboot');
  });

  it('a long list of files scrolls between the title and the buttons', async () => {
    const many = Array.from({ length: 80 }, (_, i) => path.join(files, `folder ${i}`, `file ${i}.txt`));
    await laterLaunch(world, [uploadLink(many)]);
    await waitVisible(driver, '#modal-confirm');
    const question = await readQuestion(driver);
    assert.equal(question.title, 'Upload 80 files to StowBay?');
    assert.deepEqual(question.files, many);
    assert.equal(
      await driver.executeScript('const s = document.querySelector("#modal-confirm .qv-confirm-scroll"); return s.scrollHeight > s.clientHeight;'),
      true,
    );
    assert.deepEqual(await driver.executeScript(BUTTONS), buttonsOnScreen);
    await screenshot(world, driver, 'question-long-list');
    await driver.executeScript('document.getElementById("modal-confirm-cancel").click()');
    await waitHidden(driver, '#modal-confirm');
  });

  it('an upload link with names holding line breaks: the other files are listed one a line, the rest counted, and only the listed ones are sent', async () => {
    await clearDoubleRequests(world);
    const holiday = path.join(files, 'holiday.jpg');
    const key = path.join(files, '.ssh/id_rsa');
    await laterLaunch(world, [uploadLink([holiday, '\n'.repeat(60), path.join(files, 'line\nbreak.txt'), key])]);
    await waitVisible(driver, '#modal-confirm');
    assert.deepEqual(await readQuestion(driver), {
      title: 'Upload 2 files to StowBay?',
      message: 'Quorvane was asked to upload these files:',
      files: [holiday, key],
      note: '2 names with control characters left out',
    });
    // Each file on one line, in the list's box.
    const rows = await driver.executeScript(
      `const list = document.getElementById('modal-confirm-list').getBoundingClientRect();
       return [...document.querySelectorAll('#modal-confirm-list .qv-confirm-file')].map((row) => {
         const r = row.getBoundingClientRect();
         const line = parseFloat(getComputedStyle(row).lineHeight);
         return r.height > 0 && r.height < 2 * line && r.top >= list.top && r.bottom <= list.bottom;
       });`,
    );
    assert.deepEqual(rows, [true, true]);
    await screenshot(world, driver, 'question-upload-left-out');
    await pressConfirm(driver);
    await waitForRequests(world, { method: 'POST', path: '/desktop/stowbay/upload' }, 2, 'the two uploads');
    const sent = await doubleRequests(world, { method: 'POST', path: '/desktop/stowbay/upload' });
    assert.deepEqual(
      sent.map((r) => r.parts.map((p) => p.filename)),
      [['holiday.jpg'], ['id_rsa']],
    );
  });

  it('a sign-out dismisses the upload question waiting behind "Sign Out?", the keys stay in the open question, and the next account is not asked', async () => {
    await clearDoubleRequests(world);
    const panel = await markedPanel(driver);
    const key = uploadLink([path.join(files, '.ssh/id_rsa')]);
    await recordEvents(driver, ['qv-stowbay-deep-link']);
    const links = async (n) => named(await waitForEvents(driver, (e) => named(e, 'qv-stowbay-deep-link').length === n, `upload link ${n}`), 'qv-stowbay-deep-link');
    // A forwarded link waits behind "Sign Out?": "Sign Out?" stays, and the
    // upload question comes once it is answered (here with Cancel).
    await driver.executeScript('confirmSignOut()');
    await waitVisible(driver, '#modal-confirm');
    await laterLaunch(world, [key]);
    await links(1);
    assert.equal((await readQuestion(driver)).title, 'Sign Out?');
    await driver.executeScript('document.getElementById("modal-confirm-cancel").click()');
    await waitForPage(driver, 'return document.getElementById("modal-confirm-title").textContent === "Upload 1 file to StowBay?"', 'the upload question');
    await driver.executeScript('document.getElementById("modal-confirm-cancel").click()');
    await waitHidden(driver, '#modal-confirm');

    // The same again, and this time "Sign Out?" is confirmed.
    await driver.executeScript('confirmSignOut()');
    await waitVisible(driver, '#modal-confirm');
    await laterLaunch(world, [key]);
    assert.deepEqual((await links(2)).map((e) => e.payload), [[key], [key]]);
    assert.equal((await readQuestion(driver)).title, 'Sign Out?');

    // Real keys, once the window has the keyboard: Tab goes round the
    // question's buttons; a shortcut of the page behind does nothing.
    await waitForPage(driver, 'return !document.getElementById("modal-confirm-btn").disabled', 'Confirm armed');
    await focusWindow(world);
    await waitForFocus(driver, 'modal-confirm-cancel');
    await pressKeys(world, 'ctrl+1');
    for (const id of ['modal-confirm-btn', 'modal-confirm-close', 'modal-confirm-cancel']) {
      await pressKeys(world, 'Tab');
      await waitForFocus(driver, id);
    }
    assert.equal(await markedPanel(driver), panel);
    await screenshot(world, driver, 'question-sign-out');

    // A slow service: the sign-out waits for its answer, and the question
    // that waited shows neither meanwhile nor after. Every title the question
    // shows from here on is recorded as it is set.
    await addRoutes(world, { method: 'POST', path: '/app/auth/desktop/logout', body: { ok: true, revoked: true }, delay_ms: 1500 });
    await driver.executeScript(
      `window.__qvTitles = [];
       new MutationObserver((records) => {
         for (const record of records) for (const node of record.addedNodes) window.__qvTitles.push(node.textContent);
       }).observe(document.getElementById('modal-confirm-title'), { childList: true, subtree: true, characterData: true });`,
    );
    const titles = () => driver.executeScript('return window.__qvTitles;');
    await pressConfirm(driver);
    await waitVisible(driver, '#auth-screen');
    assert.equal(await readQuestion(driver), null);
    assert.deepEqual(await titles(), []);

    // A question over the sign-in screen keeps the keys too: the sign-in
    // button behind it is out of the keyboard's reach until it goes.
    await driver.executeScript('openGenericConfirm("Reboot \\"Ada\\"?", "A question over the sign-in screen.", () => {})');
    await waitForPage(driver, 'return !document.getElementById("modal-confirm-btn").disabled', 'Confirm armed');
    // The record sees a question's title when one is shown.
    assert.deepEqual(await titles(), ['Reboot "Ada"?']);
    await focusWindow(world);
    await waitForFocus(driver, 'modal-confirm-cancel');
    for (const id of ['modal-confirm-btn', 'modal-confirm-close', 'modal-confirm-cancel']) {
      await pressKeys(world, 'Tab');
      await waitForFocus(driver, id);
    }
    await pressKeys(world, 'Escape');
    await waitHidden(driver, '#modal-confirm');
    await pressKeys(world, 'Tab');
    await waitForPage(driver, 'return document.activeElement?.id === "auth-submit";', 'the sign-in button reached', WAIT_MS).catch(
      async (error) => {
        throw new Error(`${error.message}; the focus is on ${await focusedId(driver)}`);
      },
    );

    await signInSecondAccount(world, driver);
    await waitForPage(
      driver,
      'return document.querySelectorAll("#main-content .agent-row").length > 0',
      "the second account's agents",
    );
    assert.equal(await readQuestion(driver), null);
    assert.deepEqual(await titles(), ['Reboot "Ada"?']);
    const agents = await doubleRequests(world, { path: '/desktop/agents' });
    assert.equal(agents.at(-1).headers.authorization, `Bearer ${SECOND_ACCOUNT_TOKEN}`);
    assert.deepEqual(await doubleRequests(world, { method: 'POST', path: '/desktop/stowbay/upload' }), []);
  });
});
