// The world's keyring as the user meets it: its collection locked (as a
// screen lock would), and the unlock prompts it then shows, answered or
// dismissed by a stand-in for the user (tests/e2e/tools/prompter.c).
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

import { programs } from './programs.mjs';
import { start, waitForOutput } from './processes.mjs';
import { waitUntil, WAIT_MS } from './wait.mjs';

const run = promisify(execFile);

// The password of the world's keyring (its login collection).
export const KEYRING_PASSWORD = 'test';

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
      return waitForOutput(child, new RegExp(`^answered ${given}$`, 'm'), WAIT_MS, `use of prompt answer ${given}`);
    },
  };
}

// One call on the world's bus; its reply as gdbus prints it.
async function busCall(world, destination, objectPath, method, ...args) {
  const { stdout } = await run(
    'gdbus',
    ['call', '--session', '--dest', destination, '--object-path', objectPath, '--method', method, ...args],
    { env: world.env(), timeout: WAIT_MS },
  );
  return stdout;
}

const secretService = (world, method, ...args) =>
  busCall(world, 'org.freedesktop.secrets', '/org/freedesktop/secrets', `org.freedesktop.Secret.Service.${method}`, ...args);

async function defaultCollection(world) {
  const alias = await secretService(world, 'ReadAlias', 'default');
  const [collection] = alias.match(/\/org\/freedesktop\/secrets\/collection\/\w+/) ?? [];
  if (!collection) throw new Error(`the keyring has no default collection: ${alias}`);
  return collection;
}

// Locks the keyring's default collection over the bus, as a screen lock or
// the user would: unlocking it again takes the user's password at a prompt.
export async function lockKeyring(world) {
  await secretService(world, 'Lock', `['${await defaultCollection(world)}']`);
}

export async function keyringLocked(world) {
  const reply = await busCall(
    world,
    'org.freedesktop.secrets',
    await defaultCollection(world),
    'org.freedesktop.DBus.Properties.Get',
    'org.freedesktop.Secret.Collection',
    'Locked',
  );
  return /true/.test(reply);
}

// Waits until the keyring's bus name has an owner (`owned`) or none.
export function waitForKeyringOwner(world, owned) {
  return waitUntil(async () => {
    const reply = await busCall(world, 'org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'org.freedesktop.secrets');
    return /true/.test(reply) === owned;
  }, `the keyring's bus name ${owned ? 'owned' : 'free'}`);
}
