// The keyboard-shortcuts panel: a fixed table of the keys the page handles.
// It shows the Cmd glyphs on every platform; the key handling takes Ctrl in
// place of Cmd.
import '../styles/settings.css';

import { html } from '../core/markup.js';
import { registerPanel } from '../core/panels.js';

export const SHORTCUTS = [
  ['Quick invoke agent', '⌘⇧C  (global — works anywhere on screen)'],
  ['Send quick task', 'Enter in Quick Task input'],
  ['Focus agents', '⌘2'],
  ['My files', '⌘1'],
  ['Upload file', '⌘O'],
  ['Settings', '⌘,'],
];

export function renderShortcutsPanel() {
  return html`
    <h1 class="panel-title">Keyboard Shortcuts</h1>
    <p class="panel-subtitle">Work faster with these shortcuts.</p>
    <table class="shortcuts-table">
      <thead><tr><th>Action</th><th>Shortcut</th></tr></thead>
      <tbody>${SHORTCUTS.map(([action, keys]) => html`<tr><td>${action}</td><td><kbd>${keys}</kbd></td></tr>`)}</tbody>
    </table>`;
}

registerPanel('shortcuts', { render: renderShortcutsPanel });
