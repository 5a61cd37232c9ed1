// Short messages at the bottom right, each on its own timers.
import { html, setHtml } from './markup.js';

export const toastVisibleMs = 3500;
export const toastFadeMs = 300;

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

export function showToast(text, kind = 'info') {
  const toast = document.createElement('div');
  toast.className = `notif ${kind}`;
  setHtml(toast, html`<span class="notif-icon">${ICONS[kind] ?? '›'}</span><span class="notif-text">${text}</span>`);
  ensureToastContainer().appendChild(toast);
  setTimeout(() => {
    toast.style.opacity = '0';
    toast.style.transform = 'translateX(12px)';
    setTimeout(() => toast.remove(), toastFadeMs);
  }, toastVisibleMs);
  return toast;
}
