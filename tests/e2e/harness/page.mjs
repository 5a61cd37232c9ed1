// Calls into the real page through the bridge it exposes, and a recorder of
// the events it receives. Results come back as {ok, value} or {ok, error} so
// that a refused call is an ordinary value for the test to compare.
import { waitUntil, WAIT_MS } from './wait.mjs';

export async function invoke(driver, name, args) {
  return driver.executeAsyncScript(
    `const [name, args, done] = arguments;
     try {
       window.quorvaneShell.invoke(name, args).then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error: String(error) }));
     } catch (error) {
       done({ ok: false, thrown: String(error) });
     }`,
    name,
    args,
  );
}

// Subscribes the page to `names`; every event lands in one list in arrival
// order, with the wall-clock time at which the handler ran.
export async function recordEvents(driver, names) {
  const result = await driver.executeAsyncScript(
    `const [names, done] = arguments;
     window.__qvEvents = window.__qvEvents || [];
     Promise.all(names.map((name) => window.quorvaneShell.listen(name, (e) => {
       window.__qvEvents.push({ event: e.event, payload: e.payload, at: performance.timeOrigin + performance.now() });
     }))).then(() => done({ ok: true }), (error) => done({ ok: false, error: String(error) }));`,
    names,
  );
  if (!result.ok) throw new Error(`listen failed: ${result.error}`);
}

export function recordedEvents(driver) {
  return driver.executeScript('return window.__qvEvents || [];');
}

// Waits until the recorder holds events for which `enough(events)` is true,
// and returns them all.
export async function waitForEvents(driver, enough, what, timeoutMs = WAIT_MS) {
  let events = [];
  await waitUntil(async () => enough((events = await recordedEvents(driver))), what, timeoutMs).catch((error) => {
    throw new Error(`${error.message}; events so far: ${JSON.stringify(events)}`);
  });
  return events;
}

export const named = (events, name) => events.filter((e) => e.event === name);

// Resolves once every timer the page has set to fall due within `ms` from
// now has run: timers run in the order they fall due, so a page timer due
// no later than this one runs first. The barrier for a check that the page
// did not do something on its own clock (a poll tick after its loop was
// stopped), where there is no event to wait for.
export async function pageTimersDue(driver, ms) {
  await driver.executeAsyncScript('const [ms, done] = arguments; setTimeout(done, ms);', ms);
}
