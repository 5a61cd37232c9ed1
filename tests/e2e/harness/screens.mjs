// Looking at the real page: waiting for elements, reading and clicking them,
// and screenshots of the virtual screen for people to look at.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { WAIT_MS } from './app.mjs';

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

export async function waitVisible(driver, css, timeoutMs = WAIT_MS) {
  try {
    await driver.wait(() => isVisible(driver, css), timeoutMs);
  } catch {
    throw new Error(`${css} did not show within ${timeoutMs} ms`);
  }
}

export async function waitHidden(driver, css, timeoutMs = WAIT_MS) {
  try {
    await driver.wait(async () => !(await isVisible(driver, css)), timeoutMs);
  } catch {
    throw new Error(`${css} still shows after ${timeoutMs} ms`);
  }
}

// Waits until `predicate` (a script returning a value) gives something truthy;
// returns that value.
export async function waitForPage(driver, script, what, timeoutMs = WAIT_MS, ...args) {
  let value;
  try {
    await driver.wait(async () => (value = await driver.executeScript(script, ...args)), timeoutMs);
  } catch {
    throw new Error(`${what} did not happen within ${timeoutMs} ms (last: ${JSON.stringify(value)})`);
  }
  return value;
}

export async function textOf(driver, css) {
  return driver.executeScript('const el = document.querySelector(arguments[0]); return el ? el.textContent : null;', css);
}

// Clicks as the page sees a click (WebDriver's element click needs the
// screenshot service, which software drawing does not offer).
export async function click(driver, css) {
  // A button that is disabled for a moment (a question's Confirm button) is
  // clicked once it is enabled.
  await waitForPage(driver, 'const el = document.querySelector(arguments[0]); return !el || !el.disabled;', `${css} enabled`, WAIT_MS, css);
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

// Writes build/screenshots/NAME.png of the virtual screen, after two frames
// have been drawn since the last change.
export async function screenshot(world, driver, name) {
  await driver.executeAsyncScript(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 0)));',
  );
  // Animations of at most 0.4 s: let them end before the picture.
  await driver.executeAsyncScript(
    `const done = arguments[0];
     Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))).then(() => done());`,
  );
  fs.mkdirSync(screenshotDir, { recursive: true });
  const file = path.join(screenshotDir, `${name}.png`);
  const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '^Quorvane Desktop$'], {
    env: world.env(),
    timeout: 10_000,
  }).catch(() => ({ stdout: '' }));
  const id = stdout.split(/\s+/).find(Boolean);
  await run('import', ['-window', id ?? 'root', file], { env: world.env(), timeout: 20_000 });
  return file;
}
