// The watched-folders panel: the folders whose new files are uploaded by
// themselves. The native side keeps and watches the list; the page keeps a
// copy, read at sign-in and changed only here.
import '../styles/files.css';

import { invokeCommand, openDialog } from '../core/bridge.js';
import { delegate } from '../core/delegate.js';
import { html, setHtml } from '../core/markup.js';
import { registerPanel } from '../core/panels.js';
import { uiState } from '../core/state.js';
import { showToast } from '../core/toast.js';

export function renderWatchedPanel() {
  return html`<h2 class="panel-title">Watched Folders</h2>
    <p class="panel-subtitle">Automatically share new files from these folders.</p>
    <button class="btn-primary watched-add-btn" type="button" onclick="addWatchedFolder()">+ Add Folder…</button>
    <div id="watched-list" class="folder-list"></div>`;
}

export function renderWatchedList() {
  const list = document.getElementById('watched-list');
  if (!list) return;
  if (!uiState.watchedFolders.length) {
    setHtml(
      list,
      html`<div class="empty-state"><div class="empty-state-icon"><i class="bi bi-folder"></i></div><div class="empty-state-text">No folders watched yet</div></div>`,
    );
    return;
  }
  setHtml(
    list,
    html`${uiState.watchedFolders.map(
      (path, index) => html`<div class="folder-item">
        <span class="folder-item-icon">📂</span>
        <span class="folder-item-path" title="${path}">${path}</span>
        <button class="btn-remove" type="button" data-watched-index="${index}">Remove</button>
      </div>`,
    )}`,
  );
}

export async function addWatchedFolder() {
  let path;
  try {
    path = await openDialog({ directory: true, multiple: false, title: 'Choose folder to watch' });
    if (Array.isArray(path)) path = path[0];
    if (!path) return;
    await invokeCommand('watch_folder', { req: { path, recursive: true } });
  } catch (error) {
    showToast(`Could not add folder: ${error}`, 'error');
    return;
  }
  if (!uiState.watchedFolders.includes(path)) uiState.watchedFolders = [...uiState.watchedFolders, path];
  showToast('Folder watching started', 'success');
  renderWatchedList();
}

export async function removeWatchedFolder(path) {
  try {
    await invokeCommand('unwatch_folder', { path: String(path) });
  } catch (error) {
    showToast(`Failed: ${error}`, 'error');
    return;
  }
  uiState.watchedFolders = uiState.watchedFolders.filter((entry) => entry !== path);
  showToast('Folder removed', 'success');
  renderWatchedList();
}

registerPanel('watched', { render: renderWatchedPanel, after: renderWatchedList });

// Rows name their folder by position in the list they were drawn from, so
// the path is passed on exactly, whatever characters it holds.
export function installWatchedListeners(main) {
  delegate(main, 'click', '#watched-list [data-watched-index]', (button) => {
    const path = uiState.watchedFolders[Number(button.dataset.watchedIndex)];
    if (typeof path === 'string') removeWatchedFolder(path);
  });
}
