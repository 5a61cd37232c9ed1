// The one way the tests wait: a condition asked again every 50 ms until it
// gives something truthy, never a fixed time. Every other waiting helper of
// the harness is this one with its own condition.
export const WAIT_MS = 20_000;

// Resolves with the condition's first truthy value; rejects after
// `timeoutMs` naming `what` and the last value seen.
export async function waitUntil(condition, what, timeoutMs = WAIT_MS) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await condition();
    if (last) return last;
    if (Date.now() > end) {
      throw new Error(`${what} did not happen within ${timeoutMs} ms (last: ${JSON.stringify(last) ?? String(last)})`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
