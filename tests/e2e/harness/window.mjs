// The application's X window as the display server sees it.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

import { programs } from './programs.mjs';

const run = promisify(execFile);

async function xdotool(world, args) {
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
    const geometry = await xdotool(world, ['getwindowgeometry', '--shell', id]);
    const value = (key) => Number(geometry.match(new RegExp(`^${key}=(\\d+)`, 'm'))[1]);
    found.push({ id, x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') });
  }
  return found;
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
