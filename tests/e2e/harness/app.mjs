// The application under test, started by WebKitWebDriver so that the tests
// can run scripts in its real page. One driver process per launch: the
// driver passes its own environment on to the application.
import { WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

import { freePort, waitForHttp } from './ports.mjs';
import { childRunning } from './proc.mjs';
import { programs } from './programs.mjs';
import { start, stop } from './processes.mjs';
import { WAIT_MS } from './wait.mjs';

// Starts the application in `world` with the given command-line arguments and
// profile (by default the world's own), with `env` added to the world's
// environment. `launchedAt` is taken before the process exists, so it is
// earlier than anything the process does.
export async function launchApp(world, { args = [], profile = world.profile, binary = programs.app, env: extra = {} } = {}) {
  const port = await freePort();
  const env = { ...world.env(profile), ...extra, QV_WEBDRIVER_AUTOMATION: '1' };
  const driverProcess = start(programs.webDriver, [`--port=${port}`, '--host=127.0.0.1'], {
    name: 'WebKitWebDriver',
    env,
  });
  try {
    await waitForHttp(`http://127.0.0.1:${port}/status`, WAIT_MS, driverProcess);
  } catch (error) {
    await stop(driverProcess);
    throw error;
  }
  const executor = new Executor(new HttpClient(`http://127.0.0.1:${port}`));
  const capabilities = new Map([['webkitgtk:browserOptions', { binary, args }]]);
  const launchedAt = Date.now();
  let driver;
  try {
    driver = await WebDriver.createSession(executor, capabilities);
    await driver.getSession();
    await driver.manage().setTimeouts({ script: WAIT_MS });
  } catch (error) {
    await stop(driverProcess);
    throw new Error(`${error.message}\nWebKitWebDriver output:\n${driverProcess.output}`);
  }
  const app = {
    driver,
    launchedAt,
    driverProcess,
    // The application's own process: the driver's child running `binary`.
    pid: () => childRunning(driverProcess.pid, binary),
    async quit() {
      try {
        await driver.quit();
      } catch {
        // the session may already be gone with the application
      }
      await stop(driverProcess);
      if (process.env.QV_E2E_VERBOSE) process.stderr.write(`--- application log ---\n${driverProcess.output}\n`);
    },
  };
  return app;
}

// Starts the executable directly (a later launch, or a launch that must not
// get far), with the world's environment unless `env` is given.
export function runDirect(world, args, { env = world.env(), cwd } = {}) {
  return start(programs.app, args, { name: 'quorvane-desktop', env, cwd });
}

