// Short messages at the bottom right, each on its own timers.
import { html, setHtml, setText } from './markup.js';

export const toastVisibleMs = 3500;
export const toastFadeMs = 300;
// A toast shown whole stays this long per character, and never less than
// any other toast: time to read it to the end.
export const wholeToastMsPerChar = 60;

const ICONS = { success: '✓', error: '✕', info: '›', warn: '⚠' };

function ensureToastContainer() {
  let container = document.getElementById('notif-container');
  if (!container) {
    container = document.createElement('div');
    container.id = 'notif-container';
    container.className = 'notif-container';
    document.body.appendChild(container);
  }
  return container;
}

function addToast(text, kind, whole = false) {
  const toast = document.createElement('div');
  toast.className = whole ? `notif ${kind} whole` : `notif ${kind}`;
  setHtml(toast, html`<span class="notif-icon">${ICONS[kind] ?? '›'}</span><span class="notif-text">${text}</span>`);
  ensureToastContainer().appendChild(toast);
  return toast;
}

// Fades the toast out after its time; returns the timer.
function fadeLater(toast, visibleMs = toastVisibleMs) {
  return setTimeout(() => {
    toast.style.opacity = '0';
    toast.style.transform = 'translateX(12px)';
    setTimeout(() => toast.remove(), toastFadeMs);
  }, visibleMs);
}

// A toast is cut after a few lines and goes after a few seconds. One with
// `whole` is for a message whose end matters as much as its start (what a
// failure means for the next start): all of it shows, long enough to read.
export function showToast(text, kind = 'info', { whole = false } = {}) {
  const toast = addToast(text, kind, whole);
  const readingMs = whole ? String(text).length * wholeToastMsPerChar : 0;
  fadeLater(toast, Math.max(toastVisibleMs, readingMs));
  return toast;
}

// One toast for news that keeps coming (a count that grows): `say` puts the
// newest text into the same toast while it shows, and its time starts again;
// once it has gone, the next `say` shows it anew. However often it is said,
// the toast changes at most once a frame: the first text at once, the newest
// of those said meanwhile in the next frame. `cancel` forgets a text not yet
// shown.
export function countingToast(kind = 'info') {
  let toast = null;
  let fade;
  let frame = 0;
  let waiting = null;

  const draw = (text) => {
    if (toast?.isConnected && toast.style.opacity !== '0') {
      setText(toast.querySelector('.notif-text'), text);
      clearTimeout(fade);
    } else {
      toast = addToast(text, kind);
    }
    fade = fadeLater(toast);
  };
  const nextFrame = () => {
    frame = 0;
    if (waiting === null) return;
    const text = waiting;
    waiting = null;
    draw(text);
    frame = requestAnimationFrame(nextFrame);
  };

  return {
    say(text) {
      if (frame) {
        waiting = text;
        return;
      }
      draw(text);
      frame = requestAnimationFrame(nextFrame);
    },
    cancel() {
      waiting = null;
    },
  };
}
