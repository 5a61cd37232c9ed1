// The application's X window as the display server sees it, and the one
// way the harness drives the test display (xdotool).
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

import { programs } from './programs.mjs';
import { waitUntil, WAIT_MS } from './wait.mjs';

const run = promisify(execFile);

export const APP_TITLE = 'Quorvane Desktop';

// Runs xdotool on the world's display; resolves with what it printed.
export async function xdotool(world, args) {
  const { stdout } = await run('xdotool', args, { env: world.env(), timeout: 10_000 });
  return stdout;
}

// The visible top-level windows whose title is exactly `title`, with their
// position and size.
export async function windowsTitled(world, title) {
  let ids = [];
  try {
    ids = (await xdotool(world, ['search', '--onlyvisible', '--name', `^${title}$`])).split(/\s+/).filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
  const found = [];
  for (const id of ids) {
    try {
      const geometry = await xdotool(world, ['getwindowgeometry', '--shell', id]);
      const value = (key) => Number(geometry.match(new RegExp(`^${key}=(\\d+)`, 'm'))[1]);
      found.push({ id, x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') });
    } catch {
      // closed while we looked
    }
  }
  return found;
}

// The first visible window titled exactly `title`, once it shows.
export async function waitForWindow(world, title = APP_TITLE, timeoutMs = WAIT_MS) {
  const [window] = await waitUntil(
    async () => {
      const found = await windowsTitled(world, title);
      return found.length > 0 && found;
    },
    `a window "${title}"`,
    timeoutMs,
  );
  return window;
}

// Resolves once the window `id` no longer shows.
export function windowGone(world, id, timeoutMs = WAIT_MS) {
  return waitUntil(
    async () => {
      try {
        return !(await xdotool(world, ['search', '--onlyvisible', '--name', '.*'])).split(/\s+/).includes(id);
      } catch {
        return true; // nothing shows at all
      }
    },
    `window ${id} closing`,
    timeoutMs,
  );
}

// The sizes ("16x16", ...) of the icon images the window gives the window
// manager (_NET_WM_ICON).
export async function windowIconSizes(world, id) {
  const { stdout } = await run('xprop', ['-id', id, '_NET_WM_ICON'], { env: world.env(), timeout: 10_000 });
  return [...stdout.matchAll(/Icon \((\d+) x (\d+)\)/g)].map(([, w, h]) => `${w}x${h}`);
}

export function pressKeys(world, keys) {
  return xdotool(world, ['key', '--clearmodifiers', keys]);
}

// Asks the window to close as a window manager's close button does.
export async function closeWindow(world, id) {
  await run(programs.closeWindow, [id], { env: world.env(), timeout: 10_000 });
}
