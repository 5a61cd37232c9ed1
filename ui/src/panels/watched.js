// The watched-folders panel: the folders whose new files are uploaded by
// themselves, each with whether it is really watched. The native side keeps
// and watches the list and says when a folder starts or stops being watched;
// the page shows what it says, offers to watch a folder again, and tells the
// user when one stops.
import '../styles/files.css';
import '../styles/watched.css';

import { invokeCommand, openDialog } from '../core/bridge.js';
import { delegate } from '../core/delegate.js';
import { newestOnly } from '../core/late-replies.js';
import { cutMiddle, html, setHtml } from '../core/markup.js';
import { registerPanel } from '../core/panels.js';
import { uiState } from '../core/state.js';
import { showToast } from '../core/toast.js';

// More folders than this stopping at once (a drive taken away) are said in
// one toast instead of one each.
export const stoppedToastsMax = 3;
// A folder's path in a toast: its start and its end, so that the rest of
// the toast (why it stopped) stays within the toast's lines.
export const toastPathChars = 60;
const toastPath = (path) => cutMiddle(path, toastPathChars);

// Each listed folder as the native side last reported it: { path, watching,
// problem }, in the list's order; null until it has answered once (the rows
// are then drawn from uiState.watchedFolders, with no state).
let folderStates = null;
// The paths of the rows as drawn: a row's button names its folder by
// position, so the path is passed on exactly, whatever characters it holds.
let shownPaths = [];
const stateReplies = newestOnly();

const STATES_COMMAND = 'get_watched_folder_states';

// A reply or an event's payload as states; null when it is not a list.
function readStates(value) {
  if (!Array.isArray(value)) return null;
  return value
    .filter((entry) => entry && typeof entry.path === 'string')
    .map((entry) => ({
      path: entry.path,
      watching: entry.watching === true,
      problem: typeof entry.problem === 'string' && entry.problem ? entry.problem : null,
    }));
}

// The states from the native side. One that does not know the command yet
// lists the folders alone; every folder it lists is watched as far as it
// can tell.
async function readFolderStates() {
  let reply;
  try {
    reply = await invokeCommand(STATES_COMMAND, {});
  } catch (error) {
    if (String(error) !== `Command ${STATES_COMMAND} not found`) throw error;
    const paths = await invokeCommand('get_watched_folders', {});
    reply = Array.isArray(paths) ? paths.map((path) => ({ path, watching: true, problem: null })) : paths;
  }
  const states = readStates(reply);
  if (!states) throw new Error('the list of watched folders is not a list');
  return states;
}

function sayStopped(stopped) {
  if (stopped.length > stoppedToastsMax) {
    showToast(`Stopped watching ${stopped.length} folders; the Watched Folders panel says why.`, 'warn');
    return;
  }
  for (const state of stopped) showToast(`Stopped watching ${toastPath(state.path)}: ${state.problem ?? 'it is no longer watched'}`, 'warn');
}

// Takes the states as the page's list; with `announce`, a folder that was
// watched and no longer is gets a toast.
function takeStates(states, { announce }) {
  const before = new Map((folderStates ?? []).map((state) => [state.path, state.watching]));
  folderStates = states;
  uiState.watchedFolders = states.map((state) => state.path);
  renderWatchedList();
  if (announce) sayStopped(states.filter((state) => !state.watching && before.get(state.path) === true));
}

// Reads the states again and draws them. Resolves true once they are drawn;
// a failure leaves the list as it was, and is said with `sayFailure`.
export async function loadWatchedFolderStates({ sayFailure = false } = {}) {
  const current = stateReplies.take();
  try {
    const states = await readFolderStates();
    if (!current()) return false;
    takeStates(states, { announce: true });
    return true;
  } catch (error) {
    if (!current()) return false;
    console.warn('[QV] The watched folders could not be read:', error);
    if (sayFailure) showToast(`Could not read the watched folders: ${error}`, 'error');
    return false;
  }
}

// The native event "watched-folders-changed": the states of every listed
// folder, sent when one starts or stops being watched.
export function handleWatchedFoldersChanged(payload) {
  const states = readStates(payload);
  if (!states) return;
  // A read still on its way answered before this change.
  stateReplies.take();
  takeStates(states, { announce: true });
}

export function renderWatchedPanel() {
  return html`<h2 class="panel-title">Watched Folders</h2>
    <p class="panel-subtitle">Automatically share new files from these folders.</p>
    <button class="btn-primary watched-add-btn" type="button" onclick="addWatchedFolder()">+ Add Folder…</button>
    <div id="watched-list" class="folder-list"></div>`;
}

function folderRow({ path, watching, problem }, index) {
  if (watching !== false) {
    return html`<div class="folder-item">
      <span class="folder-item-icon">📂</span>
      <div class="folder-item-body"><span class="folder-item-path" title="${path}">${path}</span></div>
      <button class="btn-remove" type="button" data-watched-index="${index}">Remove</button>
    </div>`;
  }
  return html`<div class="folder-item not-watching">
    <span class="folder-item-icon"><i class="bi bi-exclamation-triangle"></i></span>
    <div class="folder-item-body">
      <span class="folder-item-path" title="${path}">${path}</span>
      <span class="folder-item-state"><span class="folder-state-tag">Not watched</span><span class="folder-item-problem">${problem ?? 'The folder is not being watched.'}</span></span>
    </div>
    <button class="btn-watch-again" type="button" data-watch-again-index="${index}">Watch again</button>
    <button class="btn-remove" type="button" data-watched-index="${index}">Remove</button>
  </div>`;
}

export function renderWatchedList() {
  const list = document.getElementById('watched-list');
  if (!list) return;
  const rows = folderStates ?? uiState.watchedFolders.map((path) => ({ path, watching: null, problem: null }));
  shownPaths = rows.map((row) => row.path);
  if (!rows.length) {
    setHtml(
      list,
      html`<div class="empty-state"><div class="empty-state-icon"><i class="bi bi-folder"></i></div><div class="empty-state-text">No folders watched yet</div></div>`,
    );
    return;
  }
  setHtml(list, html`${rows.map(folderRow)}`);
}

// The panel draws the list it has, then asks whether each folder is still
// watched.
function afterWatchedDrawn() {
  renderWatchedList();
  loadWatchedFolderStates();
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
  showToast('Folder watching started', 'success');
  // The native side lists the folder by its real path: the list is read
  // from it rather than taken from the dialog.
  await loadWatchedFolderStates({ sayFailure: true });
}

export async function removeWatchedFolder(path) {
  try {
    await invokeCommand('unwatch_folder', { path: String(path) });
  } catch (error) {
    showToast(`Failed: ${error}`, 'error');
    return;
  }
  uiState.watchedFolders = uiState.watchedFolders.filter((entry) => entry !== path);
  if (folderStates) folderStates = folderStates.filter((state) => state.path !== path);
  showToast('Folder removed', 'success');
  renderWatchedList();
}

// A listed folder that is not watched (moved away and back, say): watched
// again at its listed path, then the states read again whatever the answer.
export async function watchFolderAgain(path) {
  try {
    await invokeCommand('watch_folder', { req: { path: String(path), recursive: true } });
    showToast(`Watching ${toastPath(path)} again`, 'success');
  } catch (error) {
    showToast(`Could not watch ${toastPath(path)} again: ${error}`, 'error');
  }
  await loadWatchedFolderStates({ sayFailure: true });
}

registerPanel('watched', { render: renderWatchedPanel, after: afterWatchedDrawn });

export function installWatchedListeners(main) {
  delegate(main, 'click', '#watched-list [data-watched-index]', (button) => {
    const path = shownPaths[Number(button.dataset.watchedIndex)];
    if (typeof path === 'string') removeWatchedFolder(path);
  });
  delegate(main, 'click', '#watched-list [data-watch-again-index]', (button) => {
    const path = shownPaths[Number(button.dataset.watchAgainIndex)];
    if (typeof path !== 'string') return;
    button.disabled = true;
    watchFolderAgain(path);
  });
}
