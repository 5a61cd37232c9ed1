// The desktop around the window, as a user's would answer it: the system
// file dialog, the notification server, files dragged from a file manager,
// and the display's clipboard.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

import { start, stop, waitForOutput } from './processes.mjs';
import { programs } from './programs.mjs';
import { waitForPage } from './screens.mjs';
import { waitUntil, WAIT_MS } from './wait.mjs';
import { APP_TITLE, waitForWindow, windowGone, xdotool } from './window.mjs';

const run = promisify(execFile);

// Answers the system file dialog titled `title` as a user does: the
// location field (Ctrl+L), the path typed in, Enter. The first Enter may only
// take the field's completion; Enter is pressed again until the dialog goes.
// A folder is opened first (from the home folder, Alt+Home, since the
// dialog's first view of recent files opens nothing), then chosen with the
// dialog's Open button (Alt+O).
export async function answerFileDialog(world, title, path, { folder = false } = {}) {
  const { id } = await waitForWindow(world, title);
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

// The desktop's notification server on the world's bus (a GTK one with
// `gtk`, a freedesktop one without); `shown()` gives the
// notifications it received, in order.
export async function startNotificationHost(world, { gtk = false } = {}) {
  const host = start(programs.notifyHost, gtk ? ['--gtk'] : [], { name: 'notification host', env: world.env() });
  await waitForOutput(host, /^ready$/m, WAIT_MS, 'the notification server');
  return {
    shown: () => [...host.stdoutText.matchAll(/^notify (.*)$/gm)].map(([, json]) => JSON.parse(json)),
    stop: () => stop(host),
  };
}

// Drags the files from a drag source on the display (as from a file
// manager) and drops them on the element `css` of the page, with the
// display's own pointer: the whole road of a drop, through the window's drag
// and drop handling.
export async function dragFilesOnto(world, driver, files, css) {
  const source = start(programs.dragSource, files, { name: 'drag source', env: world.env() });
  try {
    const [, sx, sy] = (await waitForOutput(source, /^ready (\d+) (\d+)$/m, WAIT_MS, 'the drag source')).map(Number);
    const win = await waitForWindow(world, APP_TITLE);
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

// Waits until the display's clipboard holds `text`: a page's copy lands
// there a moment after the click that asks for it.
export async function waitForClipboard(world, text, timeoutMs = WAIT_MS) {
  let held;
  await waitUntil(async () => (held = await clipboardText(world)) === text, 'the text on the clipboard', timeoutMs).catch((error) => {
    throw new Error(`${error.message}; the clipboard holds ${JSON.stringify(held)}`);
  });
}
