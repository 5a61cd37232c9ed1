// The tray icon, as a desktop's notification-area host sees it: its menu
// reads "Show Quorvane", "Quit", and "Quit" ends the application with
// status 0.
import assert from 'node:assert/strict';
import { after, before, it } from 'node:test';

import { programs, runDirect, start, startWorld, stop, waitForExit, waitForOutput, WAIT_MS } from '../harness/index.mjs';

let world;
let host;
before(async () => {
  world = await startWorld();
  host = start(programs.trayHost, [], { name: 'tray host', stdin: 'pipe', env: world.env() });
  await waitForOutput(host, /^owned /m, WAIT_MS, 'the host name');
});
after(async () => {
  await stop(host);
  await world?.stop();
});

// Sends one command to the host and waits for the line that ends its answer.
async function ask(command, answerEnd) {
  const from = host.stdoutText.length;
  host.stdin.write(`${command}\n`);
  await waitForOutput(host, new RegExp(`^(${answerEnd}|error .*)$`, 'm'), WAIT_MS, `the answer to ${command}`);
  const answer = host.stdoutText.slice(from);
  assert.doesNotMatch(answer, /^error /m, answer);
  return answer;
}

it('shows an icon whose menu is "Show Quorvane", "Quit"; "Quit" ends with status 0', async () => {
  const app = runDirect(world, []);
  try {
    await waitForOutput(host, /^item /m, WAIT_MS, 'the icon');
    const items = [...(await ask('menu', 'end')).matchAll(/^menu (\d+) (.*)$/gm)].map(([, id, label]) => ({ id, label }));
    assert.deepEqual(
      items.map((i) => i.label),
      ['Show Quorvane', 'Quit'],
    );
    await ask(`click ${items[1].id}`, `clicked ${items[1].id}`);
    const { code, signal } = await waitForExit(app, WAIT_MS);
    assert.deepEqual({ code, signal }, { code: 0, signal: null }, app.output);
  } finally {
    await stop(app);
  }
});
