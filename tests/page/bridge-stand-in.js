// Stand-ins for the shell's bridge, and `settle`, which waits until the page
// has done all the work it can do without the test.
import { vi } from 'vitest';

// Every call a stand-in was given and every answer it delivered, counted
// over the whole file: `settle` reads from them whether the page is still
// at work.
let bridgeEvents = 0;

function counted(promise) {
  bridgeEvents += 1;
  const delivered = () => {
    bridgeEvents += 1;
  };
  promise.then(delivered, delivered);
  return promise;
}

// Puts a stand-in on the page's global object; `invoke` gives the promise a
// call answers with.
function standIn(invoke) {
  window.quorvaneShell = {
    invoke: (name, args) => counted(invoke(name, args)),
    listen: () => Promise.resolve(() => {}),
  };
}

// A stand-in that records every command call and answers it with what
// `answer` gives for it (a value, or a promise).
export function recordingBridge(answer = () => null) {
  const calls = [];
  standIn((name, args) => {
    calls.push({ name, args });
    return Promise.resolve(answer(name, args, calls));
  });
  return calls;
}

// A call the test answers itself: a command's name and arguments, with the
// `resolve` and `reject` of its reply.
export function heldCall(pending, name, args) {
  return counted(new Promise((resolve, reject) => pending.push({ name, args, resolve, reject })));
}

// A stand-in that holds every call until the test answers it; the calls, in
// the order made.
export function holdingBridge() {
  const pending = [];
  window.quorvaneShell = {
    invoke: (name, args) => heldCall(pending, name, args),
    listen: () => Promise.resolve(() => {}),
  };
  return pending;
}

// A promise whose settling the test decides: a reply held back.
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// Zero-delay timers the page has set and that have not run yet, under real
// timers: the global setTimeout is wrapped once, when a test file loads
// this module, so that `settle` can see them. (Fake timers keep their own
// list, which `settle` reads instead.)
const realSetTimeout = globalThis.setTimeout;
const realClearTimeout = globalThis.clearTimeout;
const zeroDelayTimers = new Set();
globalThis.setTimeout = (fn, delay, ...args) => {
  if (delay > 0 || typeof fn !== 'function') return realSetTimeout(fn, delay, ...args);
  const timer = realSetTimeout(() => {
    zeroDelayTimers.delete(timer);
    fn(...args);
  }, 0);
  zeroDelayTimers.add(timer);
  return timer;
};
globalThis.clearTimeout = (timer) => {
  zeroDelayTimers.delete(timer);
  realClearTimeout(timer);
};

// Whether a zero-delay timer of the page is still to run. The fake clock
// puts one set while timers run 1 ms ahead; it is due all the same, and
// `settle` moves the clock to it.
function zeroDelayTimerWaiting() {
  if (!vi.isFakeTimers()) return zeroDelayTimers.size > 0;
  const timers = Object.values(globalThis.setTimeout.clock?.timers ?? {});
  return timers.some((timer) => !(Number.parseInt(timer.delay, 10) > 0));
}

// The most turns `settle` gives the page: a page still at work after them
// loops, and the test fails at once instead of hanging.
const settleMaxTurns = 200;

// Waits until the page has no work left that it can do without the test:
// every answer a stand-in gave delivered and what it set off run, every
// microtask, and every zero-delay timer (a frame stood in for by one
// included). What waits for the test (a held reply, a timer with a delay)
// is not waited for. Turns are given until one ends with no zero-delay timer
// waiting and no bridge call, answer or change of the document during it, so
// however many awaits and deferred steps the page's code takes, what it does
// is done before the test looks.
export async function settle() {
  let changed = 0;
  const changes = new MutationObserver((records) => {
    changed += records.length;
  });
  changes.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  try {
    for (let turn = 0; turn < settleMaxTurns; turn += 1) {
      const before = [bridgeEvents, changed];
      if (!vi.isFakeTimers()) await new Promise((resolve) => realSetTimeout(resolve, 0));
      else if (zeroDelayTimerWaiting()) await vi.advanceTimersByTimeAsync(1);
      else await vi.advanceTimersByTimeAsync(0);
      changed += changes.takeRecords().length;
      if (!zeroDelayTimerWaiting() && bridgeEvents === before[0] && changed === before[1]) return;
    }
  } finally {
    changes.disconnect();
  }
  throw new Error(`the page was still at work after ${settleMaxTurns} turns`);
}
