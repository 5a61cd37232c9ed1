// The world of the whole-process benchmarks: the service double lists three
// agents, and one launch has stored a session in the world's keyring, so
// every later launch of the application starts signed in. Also: waiting until
// a process tree's memory has settled.
import { treePssKiB } from '../tests/e2e/harness/proc.mjs';
import { baseRoutes } from '../tests/e2e/harness/routes.mjs';
import { signInForLaterLaunches } from '../tests/e2e/harness/session.mjs';
import { startWorld } from '../tests/e2e/harness/world.mjs';

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const agents = ['Ada', 'Bram', 'Cleo'].map((name, i) => ({
  id: `agent-${i}`,
  display_name: name,
  bot_username: `${name.toLowerCase()}_bot`,
  status: 'ready',
}));

export async function startSignedInWorld() {
  const world = await startWorld({ routes: baseRoutes([{ method: 'GET', path: '/desktop/agents', body: { ok: true, agents } }]) });
  try {
    await signInForLaterLaunches(world);
    return world;
  } catch (error) {
    await world.stop();
    throw error;
  }
}

// Memory is read this long after the page has loaded: what start-up leaves
// behind, not what it holds while it still works.
export const SETTLE_AFTER_LOAD_MS = 2000;

// The PSS of the tree under `pid` in KiB, from `loadedAt` (Date.now() when
// the page had loaded) plus SETTLE_AFTER_LOAD_MS on, once two readings 250 ms
// apart differ by less than 1 % (at most ten seconds more).
export async function settledPss(pid, loadedAt) {
  await pause(Math.max(0, loadedAt + SETTLE_AFTER_LOAD_MS - Date.now()));
  let last = treePssKiB(pid);
  for (let i = 0; i < 40; i++) {
    await pause(250);
    const now = treePssKiB(pid);
    if (Math.abs(now - last) < last * 0.01) return now;
    last = now;
  }
  return last;
}
