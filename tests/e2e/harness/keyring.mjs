// The world's keyring as the user meets it: its collection locked (as a
// screen lock would), and the unlock prompts it then shows, answered or
// dismissed by a stand-in for the user (tests/e2e/tools/prompter.c).
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

import { programs } from './programs.mjs';
import { start, waitForOutput } from './processes.mjs';
import { WAIT_MS } from './wait.mjs';

const run = promisify(execFile);

// The variable the keyring daemon takes its prompter's bus name from.
export const PROMPTER_VARIABLE = 'GNOME_KEYRING_TEST_PROMPTER';

// Starts the stand-in on the world's bus (before the keyring daemon that is
// to use it). Returns { child, busName, answer(password), dismiss(),
// waitAnswered() }: each answer is for the next prompt shown, in order;
// waitAnswered() resolves once every answer given so far has been used.
export async function startPrompter(env) {
  const child = start(programs.prompter, [], { name: 'keyring prompter', stdin: 'pipe', env });
  const [, busName] = await waitForOutput(child, /^prompter (\S+)$/m, WAIT_MS, 'the prompter on the bus');
  let given = 0;
  return {
    child,
    busName,
    answer(password) {
      given += 1;
      child.stdin.write(`password ${password}\n`);
    },
    dismiss() {
      given += 1;
      child.stdin.write('cancel\n');
    },
    waitAnswered() {
      return waitForOutput(child, new RegExp(`^answered ${given}$`, 'm'), WAIT_MS, `the prompt answer ${given} used`);
    },
  };
}

async function secretService(world, method, ...args) {
  const { stdout } = await run(
    'gdbus',
    [
      'call',
      '--session',
      '--dest',
      'org.freedesktop.secrets',
      '--object-path',
      '/org/freedesktop/secrets',
      '--method',
      `org.freedesktop.Secret.Service.${method}`,
      ...args,
    ],
    { env: world.env(), timeout: WAIT_MS },
  );
  return stdout;
}

// Locks the keyring's default collection over the bus, as a screen lock or
// the user would: unlocking it again takes the user's password at a prompt.
export async function lockKeyring(world) {
  const alias = await secretService(world, 'ReadAlias', 'default');
  const [collection] = alias.match(/\/org\/freedesktop\/secrets\/collection\/[\w/]+/) ?? [];
  if (!collection) throw new Error(`the keyring has no default collection: ${alias}`);
  await secretService(world, 'Lock', `['${collection}']`);
}
