// What the page shows, read and waited for through scripts in the page, its
// clicks as the page sees them, and screenshots of the virtual screen.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { waitUntil, WAIT_MS } from './wait.mjs';
import { APP_TITLE, windowsTitled } from './window.mjs';

const run = promisify(execFile);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const screenshotDir = path.join(process.env.QV_E2E_BUILD_DIR ?? path.join(root, 'build'), 'screenshots');

// True when the element exists and takes up room on the screen.
const VISIBLE = `const el = document.querySelector(arguments[0]);
  if (!el) return false;
  const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden';`;

export async function isVisible(driver, css) {
  return driver.executeScript(VISIBLE, css);
}

// Waits until `script` (run in the page with `args`) gives something
// truthy; returns that value.
export function waitForPage(driver, script, what, timeoutMs = WAIT_MS, ...args) {
  return waitUntil(() => driver.executeScript(script, ...args), what, timeoutMs);
}

export function waitVisible(driver, css, timeoutMs = WAIT_MS) {
  return waitUntil(() => isVisible(driver, css), `${css} showing`, timeoutMs);
}

export function waitHidden(driver, css, timeoutMs = WAIT_MS) {
  return waitUntil(async () => !(await isVisible(driver, css)), `${css} going`, timeoutMs);
}

export async function textOf(driver, css) {
  return driver.executeScript('const el = document.querySelector(arguments[0]); return el ? el.textContent : null;', css);
}

// Switches to a panel as the sidebar does and resolves once the switch's
// own drawing is in place. A panel is drawn a moment after the switch, so
// the elements of the panel shown before (the same panel included) are still
// there meanwhile, and a drawing the page asked for before the switch (the
// file list after an upload, say) may land in between.
export async function showPanel(driver, id) {
  const drawing = await driver.executeScript('return switchPanel(arguments[0]);', id);
  await waitForPage(
    driver,
    'return performance.getEntriesByName(`qv-panel-drawn:${arguments[0]}`).some((mark) => mark.detail >= arguments[1]);',
    `the ${id} panel drawn`,
    WAIT_MS,
    id,
    drawing,
  );
}

// Shows the connected-apps grid once the apps asked for on opening have
// answered: the grid is drawn again with that reply, and a click before it
// would land on the drawing it replaces.
export async function showAppsGrid(driver) {
  await showPanel(driver, 'connectApps');
  await waitForPage(
    driver,
    `const drawn = performance.getEntriesByName('qv-panel-drawn:connectApps').at(-1);
     return performance.getEntriesByName('qv:apps:reply').some((mark) => mark.startTime >= drawn.startTime);`,
    "the apps grid's reload",
  );
}

// The panel the sidebar marks as the current one (null when none is).
export function markedPanel(driver) {
  return driver.executeScript('return document.querySelector(".sidebar-item.active")?.dataset.panel ?? null;');
}

// Clicks as the page sees a click (WebDriver's element click needs the
// screenshot service, which software drawing does not offer).
export async function click(driver, css) {
  const found = await driver.executeScript(
    `const el = document.querySelector(arguments[0]);
     if (!el) return false;
     el.scrollIntoView({ block: 'nearest' });
     el.click();
     return true;`,
    css,
  );
  if (!found) throw new Error(`nothing to click at ${css}`);
}

// Presses a question's Confirm button as a user does: once it shows and
// takes clicks (a question may hold its button disabled for a moment after
// it appears, so that a click meant for what was there before does not
// answer it).
export async function pressConfirm(driver, css = '#modal-confirm-btn') {
  await waitUntil(
    async () => (await isVisible(driver, css)) && driver.executeScript('return !document.querySelector(arguments[0]).disabled;', css),
    `${css} showing and enabled`,
  );
  await click(driver, css);
}

// The question on screen as the user reads it: its title, message, the
// rows of its list of files and its note (null when none shows); null when
// no question shows.
export function readQuestion(driver) {
  return driver.executeScript(
    `const modal = document.getElementById('modal-confirm');
     if (!modal || modal.classList.contains('hidden')) return null;
     const text = (id) => document.getElementById(id).textContent;
     const note = document.getElementById('modal-confirm-note');
     return {
       title: text('modal-confirm-title'),
       message: text('modal-confirm-msg'),
       files: [...modal.querySelectorAll('#modal-confirm-list .qv-confirm-file')].map((row) => row.textContent),
       note: note.hidden ? null : note.textContent,
     };`,
  );
}

// Resolves once every animation of the page (overlays slide in, toasts
// fade) has ended.
export async function animationsDone(driver) {
  await driver.executeAsyncScript(
    `const done = arguments[0];
     Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))).then(() => done());`,
  );
}

// Writes build/screenshots/NAME.png of the virtual screen, after two frames
// have been drawn since the last change and the animations have ended.
export async function screenshot(world, driver, name) {
  await driver.executeAsyncScript(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 0)));',
  );
  await animationsDone(driver);
  fs.mkdirSync(screenshotDir, { recursive: true });
  const file = path.join(screenshotDir, `${name}.png`);
  const [window] = await windowsTitled(world, APP_TITLE);
  await run('import', ['-window', window?.id ?? 'root', file], { env: world.env(), timeout: 20_000 });
  return file;
}
