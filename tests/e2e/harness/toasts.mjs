// The page's toasts as the user saw them: every toast shown is recorded,
// so that one that has already faded is still found.
import { waitUntil, WAIT_MS } from './wait.mjs';

// From now on every toast the page shows is kept in window.__qvToasts as
// {text, kind}, also after it has gone from the screen. A reload of the page
// forgets them: record again after one.
export async function recordToasts(driver) {
  await driver.executeScript(`
    if (window.__qvToastObserver) return;
    window.__qvToasts = [];
    window.__qvToastObserver = new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) {
          if (!node.classList || !node.classList.contains('notif')) continue;
          const kind = ['success', 'error', 'info', 'warn'].find((k) => node.classList.contains(k)) || '';
          window.__qvToasts.push({ text: node.querySelector('.notif-text').textContent, kind });
        }
      }
    });
    window.__qvToastObserver.observe(document.body, { childList: true, subtree: true });`);
}

export function toasts(driver) {
  return driver.executeScript('return window.__qvToasts || [];');
}

export async function clearToasts(driver) {
  await driver.executeScript('window.__qvToasts = [];');
}

// Waits for a toast whose text is `text` (a string: exactly; a RegExp: a
// match), of `kind` ("success", "error", "info", "warn") when given;
// returns it as {text, kind}.
export function waitForToast(driver, text, { kind, timeoutMs = WAIT_MS } = {}) {
  const matches = (t) => (!kind || t.kind === kind) && (text instanceof RegExp ? text.test(t.text) : t.text === text);
  let seen = [];
  return waitUntil(
    async () => (seen = await toasts(driver)).find(matches),
    `the ${kind ? `${kind} ` : ''}toast ${text instanceof RegExp ? text : JSON.stringify(text)}`,
    timeoutMs,
  ).catch((error) => {
    throw new Error(`${error.message}; toasts shown: ${JSON.stringify(seen)}`);
  });
}

// Whether a toast showing `text` is on the screen with all of its text in
// view: not cut after its first lines, and inside the window.
export function toastShownWhole(driver, text) {
  return driver.executeScript(
    `const shown = [...document.querySelectorAll('.notif-text')].find((t) => t.textContent === arguments[0]);
     if (!shown) return false;
     const r = shown.getBoundingClientRect();
     return shown.scrollHeight <= shown.clientHeight + 1 && r.top >= 0 && r.bottom <= window.innerHeight;`,
    text,
  );
}
