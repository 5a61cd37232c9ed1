// The private desktop that one test file runs in: a virtual X display, its own
// D-Bus session bus with an unlocked keyring, and the service double. Nothing
// here touches the user's own display, bus or keyring.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { KEYRING_PASSWORD, PROMPTER_VARIABLE, startPrompter, waitForKeyringOwner } from './keyring.mjs';
import { freePort } from './ports.mjs';
import { programs } from './programs.mjs';
import { start, stop, waitForOutput } from './processes.mjs';

const STARTUP_MS = 20_000;

// A fresh home with the XDG folders inside it; the web view's data folder
// (under XDG_DATA_HOME) lives as long as the profile does.
export function makeProfile(root, name) {
  const home = path.join(root, name);
  const dirs = {
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_RUNTIME_DIR: path.join(home, 'runtime'),
  };
  for (const dir of Object.values(dirs)) fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  fs.mkdirSync(path.join(dirs.XDG_DATA_HOME, 'keyrings'), { recursive: true, mode: 0o700 });
  installBrowserStandIn(dirs);
  return dirs;
}

// The profile's default web browser: a script that writes each address it is
// given on a line of its own into HOME/opened-urls.txt.
function installBrowserStandIn(dirs) {
  const apps = path.join(dirs.XDG_DATA_HOME, 'applications');
  fs.mkdirSync(apps, { recursive: true });
  const script = path.join(dirs.HOME, 'browser-stand-in.sh');
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedUrlsFile(dirs)}'\n`, { mode: 0o755 });
  fs.writeFileSync(
    path.join(apps, 'e2e-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=E2E Browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  fs.writeFileSync(
    path.join(dirs.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=e2e-browser.desktop\nx-scheme-handler/https=e2e-browser.desktop\n',
  );
}

export function openedUrlsFile(dirs) {
  return path.join(dirs.HOME, 'opened-urls.txt');
}

// The addresses the profile's browser was asked to open, in order.
export function openedUrls(dirs) {
  try {
    return fs.readFileSync(openedUrlsFile(dirs), 'utf8').split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

// `routes`: the service double's routes (its route objects), or a function
// of the double's base URL that gives them, for replies that link back to it.
// `tasksBoard`: a tasks board seed (tests/service_double/tasks_board.hpp) that the
// double serves under /app/tasks, changing it as requests come.
// `signIn`: an account (tests/service_double/browser_sign_in.hpp) that signs in
// through the double's browser sign-in, a new challenge for every start.
// `tls`: the double serves HTTPS with a certificate of the test authority.
// `keyringPrompts`: the keyring's prompts go to a stand-in for the user,
// world.prompter (keyring.mjs), instead of the display.
export async function startWorld({ routes, tasksBoard, signIn, tls = false, keyringPrompts = false } = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-'));
  const children = [];
  const world = {
    root,
    profile: makeProfile(root, 'home'),
    env(profile) {
      return worldEnv(world, profile);
    },
    async stop() {
      for (const child of children.reverse()) await stop(child);
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
  try {
    const xvfb = start('Xvfb', ['-displayfd', '1', '-screen', '0', '1600x1200x24', '-nolisten', 'tcp', '-noreset'], {
      name: 'Xvfb',
    });
    children.push(xvfb);
    const [, display] = await waitForOutput(xvfb, /^(\d+)\s*$/m, STARTUP_MS, 'display number');
    world.display = `:${display}`;

    const bus = start('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
      name: 'dbus-daemon',
      env: { ...process.env, ...world.profile },
    });
    children.push(bus);
    const [, address] = await waitForOutput(bus, /^(unix:\S+)\s*$/m, STARTUP_MS, 'bus address');
    world.busAddress = address;

    const keyringEnv = world.env();
    if (keyringPrompts) {
      world.prompter = await startPrompter(world.env());
      children.push(world.prompter.child);
      keyringEnv[PROMPTER_VARIABLE] = world.prompter.busName;
    }
    // The keyring reads its unlock password from standard input; without
    // it, its collection stays locked as loaded until a prompt unlocks it.
    const startKeyring = (unlock) => {
      const keyring = start('gnome-keyring-daemon', ['--foreground', ...(unlock ? ['--unlock'] : []), '--components=secrets'], {
        name: 'gnome-keyring-daemon',
        stdin: unlock ? 'pipe' : 'ignore',
        env: keyringEnv,
      });
      children.push(keyring);
      if (unlock) keyring.stdin.end(KEYRING_PASSWORD);
      world.keyring = keyring;
      // For tests of a keyring that stops answering (SIGSTOP, SIGCONT).
      world.keyringPid = keyring.pid;
    };
    startKeyring(true);
    // Ends the keyring daemon and starts another on the same folders, as
    // after it crashed and came back: what was stored is still there, and
    // unless `unlock`, behind a collection locked since it was loaded,
    // which lists none of its items.
    world.restartKeyring = async ({ unlock = false } = {}) => {
      await stop(world.keyring);
      await waitForKeyringOwner(world, false);
      startKeyring(unlock);
      await waitForKeyringOwner(world, true);
    };

    const port = typeof routes === 'function' ? await freePort() : 0;
    const serviceArgs = ['--port', String(port)];
    if (routes) {
      const file = path.join(root, 'routes.json');
      const scheme = tls ? 'https' : 'http';
      const table = typeof routes === 'function' ? routes(`${scheme}://127.0.0.1:${port}`) : routes;
      fs.writeFileSync(file, JSON.stringify(table));
      serviceArgs.push('--routes', file);
    }
    for (const [option, name, document] of [
      ['--tasks-board', 'tasks-board.json', tasksBoard],
      ['--sign-in', 'sign-in.json', signIn],
    ]) {
      if (!document) continue;
      const file = path.join(root, name);
      fs.writeFileSync(file, JSON.stringify(document));
      serviceArgs.push(option, file);
    }
    if (tls) {
      serviceArgs.push('--tls-cert', path.join(programs.testTls, 'server.pem'));
      serviceArgs.push('--tls-key', path.join(programs.testTls, 'server.key'));
    }
    const service = start(programs.serviceDouble, serviceArgs, { name: 'service double' });
    children.push(service);
    const [, url] = await waitForOutput(service, /listening on (https?:\/\/127\.0\.0\.1:\d+)/, STARTUP_MS, 'address');
    world.serviceUrl = url;
    return world;
  } catch (error) {
    await world.stop();
    throw error;
  }
}

// The environment every program of the world runs in: the world's display,
// bus and profile, the service double as the service, and nothing inherited
// that could reach the user's own session.
function worldEnv(world, profile = world.profile) {
  const env = { ...process.env, ...profile };
  delete env.WAYLAND_DISPLAY;
  delete env.DESKTOP_QV_BASE_URL;
  delete env.QV_BASE_URL;
  delete env.SESSION_MANAGER;
  env.DISPLAY = world.display;
  env.DBUS_SESSION_BUS_ADDRESS = world.busAddress;
  env.GDK_BACKEND = 'x11';
  env.NO_AT_BRIDGE = '1';
  if (world.serviceUrl) env.DESKTOP_QV_BASE_URL = world.serviceUrl;
  return env;
}
