// Uploads to the StowBay file box. Every source ends in `uploadPaths`: the
// file dialog, a drop on the window while the Upload panel shows, upload
// links and command lines (after the user confirmed the list of files), and
// new files in watched folders. Sources that arrive before this run has a
// session wait for one.
import '../styles/files.css';

import { invokeCommand, openDialog } from '../core/bridge.js';
import { openGenericConfirm, reviseQuestion } from '../core/confirm.js';
import { sameAccount } from '../core/late-replies.js';
import { isSignedIn, isSigningOut, onRestoreEnded, onSessionBegan, onSignOut, sessionOutlook } from '../core/lifecycle.js';
import { html, visibleText } from '../core/markup.js';
import { registerPanel, renderPanel } from '../core/panels.js';
import { uiState } from '../core/state.js';
import { countingToast, showToast } from '../core/toast.js';
import { trackEvent } from '../core/usage.js';
import { loadNotificationPrefs } from './notify-prefs.js';
import { notifyDesktop } from './polls.js';

const plural = (n, one = 1) => (n === one ? '' : 's');

// Sends the files; every outcome is a toast, so it never rejects. A reply
// that lands after a sign-out is the leaving account's: it shows nothing and
// reloads no list under the next session.
export async function uploadPaths(paths) {
  if (!isSignedIn()) {
    showToast('Please sign in first to upload files', 'warn');
    return;
  }
  const n = paths.length;
  showToast(`Sending ${n} file${n > 1 ? 's' : ''} to StowBay…`, 'info');
  const current = sameAccount();
  let result;
  try {
    result = await invokeCommand('upload_to_stowbay', { paths });
  } catch (error) {
    if (!current()) return;
    const text = String(error);
    showToast(text.includes('not_authenticated') ? 'Session expired — please sign in again' : `Upload failed: ${text}`, 'error');
    return;
  }
  if (!current()) return;
  const uploaded = Array.isArray(result?.uploaded) ? result.uploaded.length : 0;
  const failed = Array.isArray(result?.failed) ? result.failed : [];
  if (result?.ok === true) {
    trackEvent('desktop_stowbay_upload', { count: uploaded || n });
    showToast(`${uploaded} file${plural(uploaded)} uploaded to StowBay`, 'success');
  } else if (uploaded > 0) {
    showToast(`${uploaded} uploaded, ${failed.length} failed`, 'warn');
  } else {
    showToast(`Upload failed: ${failed[0]?.error || 'unknown error'}`, 'error');
  }
  renderPanel('files');
}

// The files a "quorvane://stowbay/upload?paths=…" link names: split at "|"
// when it holds one, else at ",", without empty pieces. Throws on a link that
// does not parse.
export function stowbayLinkPaths(link) {
  const value = new URL(String(link)).searchParams.get('paths');
  if (!value) return [];
  return value.split(value.includes('|') ? '|' : ',').filter((path) => path !== '');
}

// A name holding a line break or another control character is not a file a
// user names; nor is one whose own name (after the last "/") has nothing to
// see: its row would show only its folder. Neither is asked about nor sent.
// Nothing to see: spaces, characters that draw nothing (the Hangul fillers
// among them), and the braille blank, a pattern without a single dot.
const CONTROL_CHARACTER = /[\p{Cc}\u2028\u2029]/u;
const NOTHING_TO_SEE = /^[\p{White_Space}\p{Default_Ignorable_Code_Point}\u2800]*$/u;

// The named files split into those that can be asked about and the names
// left out, by kind.
export function sortNamedFiles(paths) {
  const files = [];
  const withControls = [];
  const blank = [];
  for (const path of paths) {
    if (CONTROL_CHARACTER.test(path)) withControls.push(path);
    else if (NOTHING_TO_SEE.test(visibleText(path.slice(path.lastIndexOf('/') + 1)))) blank.push(path);
    else files.push(path);
  }
  return { files, withControls, blank };
}

// "1 name with control characters left out", and the blank ones beside.
export function leftOutNote(withControls, blank) {
  const parts = [];
  if (withControls) parts.push(`${withControls} name${plural(withControls)} with control characters`);
  if (blank) parts.push(`${blank} blank name${plural(blank)}`);
  return parts.length ? `${parts.join(' and ')} left out` : '';
}

// The upload question not yet answered (on screen or waiting its turn): its
// files, the names left out, and the question itself.
let uploadQuestion = null;

function uploadQuestionTexts({ files, withControls, blank }) {
  const n = files.length;
  return {
    title: `Upload ${n} file${plural(n)} to StowBay?`,
    message: `Quorvane was asked to upload ${n === 1 ? 'this file' : 'these files'}:`,
    files,
    note: leftOutNote(withControls.size, blank.size),
    action: () => uploadPaths(files),
  };
}

function askToUpload(paths) {
  const named = sortNamedFiles(paths);
  const earlier = uploadQuestion ?? { files: [], withControls: new Set(), blank: new Set() };
  const asked = {
    files: [...new Set([...earlier.files, ...named.files])],
    withControls: new Set([...earlier.withControls, ...named.withControls]),
    blank: new Set([...earlier.blank, ...named.blank]),
  };
  if (uploadQuestion && reviseQuestion(uploadQuestion.question, uploadQuestionTexts(asked))) {
    uploadQuestion = { ...asked, question: uploadQuestion.question };
    return;
  }
  const fresh = { files: named.files, withControls: new Set(named.withControls), blank: new Set(named.blank) };
  if (!fresh.files.length) {
    showToast(`Nothing to upload: ${leftOutNote(fresh.withControls.size, fresh.blank.size)}`, 'warn');
    return;
  }
  const { title, message, action, files, note } = uploadQuestionTexts(fresh);
  uploadQuestion = { ...fresh, question: openGenericConfirm(title, message, action, { files, note }) };
}

// Uploads named from outside before this run has a session (during start-up,
// while the stored session is still tried, while a sign-in completes) wait
// for one; a sign-out drops them. One named while a sign-out runs is dropped
// at once: the credential is still set then, but it is the leaving account's.
// An account change is no sign-out of the user's: the account it leaves had
// not shown its screen yet (held uploads go as soon as one shows), so they
// are asked about under the account that signs in.
const heldUploads = [];

// Files of watched folders that wait for a session, by path (each once, with
// its name): while signed out too, since a folder keeps filling whoever is
// signed in. However many arrive, the page keeps only their paths, and one
// toast says how many wait.
const waitingFiles = new Map();
const waitingToast = countingToast('info');
const droppedToast = countingToast('warn');

function sayWaiting() {
  const n = heldUploads.reduce((sum, held) => sum + held.count, 0) + waitingFiles.size;
  if (n) waitingToast.say(`Sign in to upload ${n} waiting file${plural(n)}`);
}

function whenSessionKnown(count, work) {
  const outlook = sessionOutlook();
  if (outlook === 'coming') heldUploads.push({ count, work });
  else if (outlook === 'absent') showToast('Please sign in first to upload files', 'warn');
  else work();
}

function autoUpload(paths, label) {
  showToast(`Auto-uploading ${label}…`, 'info');
  uploadPaths(paths);
}

onSessionBegan(() => {
  for (const { work } of heldUploads.splice(0)) work();
  if (!waitingFiles.size) return;
  waitingToast.cancel();
  const files = [...waitingFiles];
  waitingFiles.clear();
  console.log('[QV] Watched folder files waiting for a session:', files.length);
  autoUpload(
    files.map(([path]) => path),
    files.length === 1 ? files[0][1] : `${files.length} waiting files`,
  );
});

// The stored session did not give one: the held uploads wait for the user to
// sign in, and the user is told.
onRestoreEnded(() => {
  if (sessionOutlook() === 'absent') sayWaiting();
});

onSignOut(({ accountChange }) => {
  if (!accountChange) {
    heldUploads.length = 0;
    waitingFiles.clear();
    waitingToast.cancel();
  }
  uploadQuestion = null;
});

// Files named from outside (a link, a command line) are sent only once the
// user has confirmed the list. Files named while the question is still
// unanswered join it, so one request never replaces another.
export function confirmUpload(paths) {
  whenSessionKnown(paths.length, () => askToUpload(paths));
}

export function handleStowbayUploadLink(link) {
  let paths;
  try {
    paths = stowbayLinkPaths(link);
  } catch (error) {
    console.warn('[QV] Failed to parse stowbay deep link:', error);
    return;
  }
  if (paths.length) confirmUpload(paths);
}

export function handleCliUploadEvent(payload) {
  if (!Array.isArray(payload)) return;
  const paths = payload.filter((path) => typeof path === 'string' && path !== '');
  if (paths.length) confirmUpload(paths);
}

export function handleWatcherFileEvent(payload) {
  const path = typeof payload?.path === 'string' ? payload.path : '';
  if (!path) return;
  const filename = payload.filename ? String(payload.filename) : path.slice(path.lastIndexOf('/') + 1);
  const outlook = sessionOutlook();
  if (outlook === 'ready') {
    console.log('[QV] Watched folder file detected:', path);
    autoUpload([path], filename);
  } else if (isSigningOut()) {
    // The leaving account's; and however many come, one warning.
    droppedToast.say('Please sign in first to upload files');
  } else {
    waitingFiles.set(path, filename);
    // While the session is still on its way, the end of the restore tells.
    if (outlook === 'absent') sayWaiting();
  }
}

export function handleUploadProgressEvent(progress) {
  if (!progress || typeof progress !== 'object') return;
  const prefs = loadNotificationPrefs();
  const filename = progress.filename ? String(progress.filename) : '';
  const error = progress.error ? String(progress.error) : 'unknown error';
  if (progress.status === 'started') {
    if (prefs.inAppToasts) showToast(`Uploading ${filename} (${Number(progress.index) + 1}/${progress.total})...`, 'info');
  } else if (progress.status === 'completed') {
    if (prefs.inAppToasts) showToast(`Uploaded ${filename}`, 'success');
    if (prefs.uploadResults) notifyDesktop('Upload completed', filename || 'File uploaded');
  } else if (progress.status === 'failed') {
    if (prefs.inAppToasts) showToast(`Failed: ${filename} - ${error}`, 'error');
    if (prefs.uploadResults) notifyDesktop('Upload failed', `${filename || 'File'}: ${error}`);
  }
}

// Files dropped on the window are sent only while the Upload panel shows.
export function handleDropEvent(payload) {
  const paths = Array.isArray(payload?.paths) ? payload.paths.filter((p) => typeof p === 'string' && p) : [];
  if (paths.length && uiState.panel === 'upload') uploadPaths(paths);
}

export async function triggerFilePickerUpload() {
  let picked;
  try {
    picked = await openDialog({ multiple: true, directory: false, title: 'Choose files to upload to StowBay' });
  } catch (error) {
    showToast(`Could not open file picker: ${error}`, 'error');
    return;
  }
  if (picked === null || picked === undefined) return;
  const paths = Array.isArray(picked) ? picked : [picked];
  if (paths.length) await uploadPaths(paths);
}

// Cmd or Ctrl with O opens the same file dialog.
export const triggerFilePicker = triggerFilePickerUpload;

export function handleDragOverUpload(event) {
  event.preventDefault();
  event.currentTarget?.classList.add('drag-over');
}

export function handleDragLeaveUpload(event) {
  event.currentTarget?.classList.remove('drag-over');
}

// The dropped files arrive as the shell's drop event on the window.
export function handleDropUpload(event) {
  event.preventDefault();
  event.currentTarget?.classList.remove('drag-over');
}

export function renderUploadPanel() {
  return html`<h2 class="panel-title">Upload Files</h2>
    <p class="panel-subtitle">Select or drag &amp; drop files to share with your agent via StowBay.</p>
    <div id="drop-zone-upload" class="drop-zone" role="button" tabindex="0"
      ondragover="handleDragOverUpload(event)" ondragleave="handleDragLeaveUpload(event)"
      ondrop="handleDropUpload(event)" onclick="triggerFilePickerUpload()">
      <i class="bi bi-cloud-upload drop-zone-icon"></i>
      <p class="drop-zone-text">Drop files here</p>
      <p class="drop-zone-hint">or click to browse</p>
    </div>`;
}

registerPanel('upload', { render: renderUploadPanel });
