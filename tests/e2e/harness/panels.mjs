// Helpers for the panels' flows: the toasts the page showed, the system file
// dialog answered as a user would, the desktop's notification server, and the
// display's clipboard.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

import { WAIT_MS } from './app.mjs';
import { launchApp } from './app.mjs';
import { start, stop, waitForOutput } from './processes.mjs';
import { programs } from './programs.mjs';
import { E2E_SESSION } from './routes.mjs';
import { reloadPage, storeSession, waitForStartup } from './session.mjs';
import { waitUntil } from './wait.mjs';
import { waitForPage, waitVisible } from './screens.mjs';
import { windowsTitled } from './window.mjs';

const run = promisify(execFile);

// A signed-in launch whose page starts with these notification preferences
// (local storage) already in place.
export async function launchSignedInWith(world, { notifPrefs, pageSize } = {}) {
  const app = await launchApp(world);
  try {
    await waitForStartup(app.driver);
    await storeSession(app.driver, E2E_SESSION);
    await app.driver.executeScript(
      `const [prefs, size] = arguments;
       if (prefs) localStorage.setItem('qv_desktop_notif_prefs_v1', JSON.stringify(prefs));
       else localStorage.removeItem('qv_desktop_notif_prefs_v1');
       if (size) localStorage.setItem('stowbayPageSize', size);`,
      notifPrefs ?? null,
      pageSize ?? null,
    );
    await reloadPage(app.driver);
    await waitVisible(app.driver, '#app-screen');
    await recordToasts(app.driver);
    return app;
  } catch (error) {
    await app.quit();
    throw error;
  }
}

// From now on every toast the page shows is kept in window.__qvToasts as
// {text, kind}, also after it has gone from the screen.
export async function recordToasts(driver) {
  await driver.executeScript(`
    if (window.__qvToastObserver) return;
    window.__qvToasts = [];
    window.__qvToastObserver = new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) {
          if (!node.classList || !node.classList.contains('notif')) continue;
          const kind = ['success', 'error', 'info', 'warn'].find((k) => node.classList.contains(k)) || '';
          window.__qvToasts.push({ text: node.querySelector('.notif-text').textContent, kind });
        }
      }
    });
    window.__qvToastObserver.observe(document.body, { childList: true, subtree: true });`);
}

export function toasts(driver) {
  return driver.executeScript('return window.__qvToasts || [];');
}

export async function clearToasts(driver) {
  await driver.executeScript('window.__qvToasts = [];');
}

// Waits for a toast whose text is `text` (or matches it); returns it.
export async function waitForToast(driver, text, timeoutMs = WAIT_MS) {
  const matches = (t) => (text instanceof RegExp ? text.test(t.text) : t.text === text);
  let seen = [];
  try {
    await driver.wait(async () => (seen = await toasts(driver)).some(matches), timeoutMs);
  } catch {
    throw new Error(`no toast ${text} within ${timeoutMs} ms; toasts: ${JSON.stringify(seen)}`);
  }
  return seen.find(matches);
}

async function xdotool(world, args) {
  const { stdout } = await run('xdotool', args, { env: world.env(), timeout: 10_000 });
  return stdout;
}

async function visibleWindows(world, title) {
  const ids = await xdotool(world, ['search', '--onlyvisible', '--name', title]).catch(() => '');
  return ids.split(/\s+/).filter(Boolean);
}

// The visible window titled exactly `title`, once it shows.
export async function waitForWindow(world, title, timeoutMs = WAIT_MS) {
  const ids = await waitUntil(() => visibleWindows(world, `^${title}$`).then((found) => found.length && found), `a window "${title}"`, timeoutMs);
  return ids[0];
}

export function windowGone(world, id, timeoutMs = WAIT_MS) {
  return waitUntil(async () => !(await visibleWindows(world, '.*')).includes(id), `window ${id} closing`, timeoutMs);
}

// Answers the system file dialog titled `title` as a user does: the
// location field (Ctrl+L), the path typed in, Enter. The first Enter may only
// take the field's completion; Enter is pressed again until the dialog goes.
// A folder is opened first (from the home folder, Alt+Home, since the
// dialog's first view of recent files opens nothing), then chosen with the
// dialog's Open button (Alt+O).
export async function answerFileDialog(world, title, path, { folder = false } = {}) {
  const id = await waitForWindow(world, title);
  await xdotool(world, ['windowfocus', '--sync', id]);
  if (folder) await xdotool(world, ['key', '--clearmodifiers', 'alt+Home']);
  await xdotool(world, ['key', '--clearmodifiers', 'ctrl+l']);
  await xdotool(world, ['type', '--clearmodifiers', '--delay', '5', folder ? `${path}/` : path]);
  if (folder) await xdotool(world, ['key', '--clearmodifiers', 'Return']);
  for (let attempt = 1; ; attempt += 1) {
    await xdotool(world, ['key', '--clearmodifiers', folder ? 'alt+o' : 'Return']);
    try {
      await windowGone(world, id, attempt < 5 ? 2_000 : WAIT_MS);
      return;
    } catch (error) {
      if (attempt >= 5) {
        await run('import', ['-window', 'root', '/tmp/qv-dialog-failure.png'], { env: world.env() }).catch(() => undefined);
        throw error;
      }
    }
  }
}

// The desktop's notification server on the world's bus; `shown()` gives the
// notifications it received, in order.
export async function startNotificationHost(world) {
  const host = start(programs.notifyHost, [], { name: 'notification host', env: world.env() });
  await waitForOutput(host, /^ready$/m, WAIT_MS, 'the notification server');
  return {
    shown: () => [...host.stdoutText.matchAll(/^notify (.*)$/gm)].map(([, json]) => JSON.parse(json)),
    stop: () => stop(host),
  };
}

// Clicks the element with the display's own pointer, a click the page takes
// as the user's (needed where the web view asks for a user gesture, such as
// the clipboard).
export async function pointerClick(world, driver, css) {
  // Overlays slide in: aim once they stand still.
  await driver.executeAsyncScript(
    `const done = arguments[0];
     Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))).then(() => done());`,
  );
  const rect = await driver.executeScript(
    `const el = document.querySelector(arguments[0]);
     if (!el) return null;
     el.scrollIntoView({ block: 'nearest' });
     const r = el.getBoundingClientRect();
     return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
    css,
  );
  if (!rect) throw new Error(`nothing to click at ${css}`);
  const id = await waitForWindow(world, 'Quorvane Desktop');
  await xdotool(world, ['mousemove', '--window', id, '--sync', String(rect.x), String(rect.y)]);
  await xdotool(world, ['click', '1']);
}

// Drags the files from a drag source on the display (as from a file
// manager) and drops them on the element `css` of the page, with the
// display's own pointer: the whole road of a drop, through the window's drag
// and drop handling.
export async function dragFilesOnto(world, driver, files, css) {
  const source = start(programs.dragSource, files, { name: 'drag source', env: world.env() });
  try {
    const [, sx, sy] = (await waitForOutput(source, /^ready (\d+) (\d+)$/m, WAIT_MS, 'the drag source')).map(Number);
    const [win] = await windowsTitled(world, 'Quorvane Desktop');
    const rect = await driver.executeScript(
      `window.__qvDragOver = false;
       document.addEventListener('dragover', () => { window.__qvDragOver = true; }, { capture: true });
       const r = document.querySelector(arguments[0]).getBoundingClientRect();
       return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
      css,
    );
    const [tx, ty] = [win.x + rect.x, win.y + rect.y];
    await xdotool(world, ['mousemove', '--sync', String(sx), String(sy)]);
    await xdotool(world, ['mousedown', '1']);
    for (let i = 1; i <= 20; i += 1) {
      const at = (from, to) => String(Math.round(from + ((to - from) * i) / 20));
      await xdotool(world, ['mousemove', '--sync', at(sx, tx), at(sy, ty)]);
    }
    await waitForPage(driver, 'return window.__qvDragOver;', 'the drag over the page');
    await xdotool(world, ['mouseup', '1']);
    await waitForOutput(source, /^dropped$/m, WAIT_MS, 'the drop');
  } finally {
    await stop(source);
  }
}

// The text the display's clipboard holds.
export async function clipboardText(world) {
  const { stdout } = await run(programs.clipboardText, [], { env: world.env(), timeout: 10_000 });
  return stdout;
}

// Waits until the page's panel holds `css` (after the panel's 80 ms fade).
export function waitForSelector(driver, css, what = css) {
  return waitForPage(driver, 'return document.querySelector(arguments[0]) !== null;', what, WAIT_MS, css);
}
