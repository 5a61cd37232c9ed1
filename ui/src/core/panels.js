// The main area shows one panel at a time; panel modules register how to
// draw theirs.
import { html, setHtml } from './markup.js';
import { uiState } from './state.js';
import { trackEvent } from './usage.js';

export const panelFadeDelayMs = 80;

const panels = new Map();

// Spins (or stops) a panel's refresh icon, found by id each time: the panel
// may have been drawn again meanwhile.
export function setRefreshSpinning(iconId, spinning) {
  const icon = document.getElementById(iconId);
  if (icon) icon.style.animation = spinning ? 'spin 0.7s linear infinite' : '';
}

// render() gives the panel's markup; after() runs once it is in place.
export function registerPanel(id, { render, after }) {
  panels.set(id, { render, after });
}

// Drawings are numbered in the order they were asked for; each one's mark
// carries its number, so a caller can tell its own drawing from one asked
// for earlier that lands after it.
let drawingsAsked = 0;

// Returns the drawing's number (0 when there is no main area to draw in).
export function renderPanel(id) {
  const main = document.getElementById('main-content');
  if (!main) return 0;
  const drawing = ++drawingsAsked;
  main.style.opacity = '0';
  main.style.transform = 'translateY(4px)';
  setTimeout(() => {
    const panel = panels.get(id);
    try {
      setHtml(main, panel ? panel.render() : html`<p class="coming-soon">Coming soon.</p>`);
      if (panel?.after) panel.after();
      performance.mark(`qv-panel-drawn:${id}`, { detail: drawing });
    } catch (error) {
      console.error(`[QV] drawing the ${id} panel failed:`, error);
    } finally {
      main.style.opacity = '1';
      main.style.transform = '';
    }
  }, panelFadeDelayMs);
  return drawing;
}

// Sidebar entries that stand for a panel carry data-panel.
export function highlightSidebar(id) {
  for (const item of document.querySelectorAll('.sidebar-item')) {
    item.classList.toggle('active', item.dataset.panel === id);
  }
}

export function switchPanel(id) {
  if (id !== uiState.panel) trackEvent('desktop_panel_switched', { panel: id, from: uiState.panel });
  uiState.panel = id;
  highlightSidebar(id);
  return renderPanel(id);
}
