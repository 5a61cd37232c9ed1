// The files panel ("My Files"): one page of the StowBay file box at a time,
// with a name search, a type filter and a date range, and the actions on a
// file: open, share, unshare, send to an agent and delete.
import '../styles/panel-head.css';
import '../styles/inbox.css';
import '../styles/files.css';

import { invokeCommand } from '../core/bridge.js';
import { closeModal, emptyFields, openGenericConfirm, openModal } from '../core/confirm.js';
import { copyButton } from '../core/copy-button.js';
import { delegate } from '../core/delegate.js';
import { newestOnly, sameAccount } from '../core/late-replies.js';
import { onSignOut } from '../core/lifecycle.js';
import { cutFileName, html, relativeTime, setHtml, setText } from '../core/markup.js';
import { registerPanel, renderPanel, setRefreshSpinning } from '../core/panels.js';
import { filesPanelStart, parsePageSize, STORAGE_KEYS, storageSet, uiState } from '../core/state.js';
import { showToast } from '../core/toast.js';
import { sendQuickTask } from './quick-task.js';
import { appendRowsLater, rowsFirst } from './row-chunks.js';

export const fileNameMaxLength = 48;

export const TYPE_FILTERS = [
  ['', 'All types'],
  ['images', 'Images'],
  ['documents', 'Documents'],
  ['spreadsheets', 'Spreadsheets'],
  ['presentations', 'Presentations'],
  ['archives', 'Archives'],
  ['videos', 'Videos'],
  ['audio', 'Audio'],
  ['code', 'Code'],
  ['text', 'Text'],
  ['other', 'Other'],
];

export function fileTypeIcon(mime) {
  const m = mime ? String(mime) : '';
  if (!m) return 'bi-file-earmark';
  if (m.startsWith('image/')) return 'bi-file-earmark-image';
  if (m.startsWith('video/')) return 'bi-file-earmark-play';
  if (m.startsWith('audio/')) return 'bi-file-earmark-music';
  if (m === 'application/pdf') return 'bi-file-earmark-pdf';
  if (/spreadsheet|excel|csv/.test(m)) return 'bi-file-earmark-spreadsheet';
  if (/word|document/.test(m)) return 'bi-file-earmark-word';
  if (/zip|compressed|tar/.test(m)) return 'bi-file-earmark-zip';
  if (m.startsWith('text/')) return 'bi-file-earmark-text';
  return 'bi-file-earmark';
}

function isFiltered() {
  return Boolean(uiState.stowbaySearchQuery || uiState.stowbayTypeFilter || uiState.stowbayDateFrom || uiState.stowbayDateTo);
}

// The arguments of `list_stowbay_files` for the filters, page and page size
// (Infinity: every file, no limit).
export function listArguments({ query, type, dateFrom, dateTo, page, pageSize }) {
  const args = { q: query || null, fileType: type || null, dateFrom: dateFrom || null, dateTo: dateTo || null };
  if (Number.isFinite(pageSize)) {
    args.limit = pageSize;
    const offset = (page - 1) * pageSize;
    if (offset > 0) args.offset = offset;
  }
  return args;
}

export function pageCount(total, pageSize) {
  return Number.isFinite(pageSize) ? Math.max(1, Math.ceil(total / pageSize)) : 1;
}

export function clampPage(page, pages) {
  return Math.min(Math.max(1, Math.trunc(Number(page)) || 1), pages);
}

// What the pager says: the page, the number of pages and the positions shown.
export function pagerFacts(total, page, pageSize) {
  const pages = pageCount(total, pageSize);
  const current = clampPage(page, pages);
  if (!Number.isFinite(pageSize)) return { pages, page: current, first: 1, last: total };
  return { pages, page: current, first: (current - 1) * pageSize + 1, last: Math.min(total, current * pageSize) };
}

function showClearButton() {
  const button = document.getElementById('stowbay-clear-filters-btn');
  if (button) button.style.display = isFiltered() ? 'inline-flex' : 'none';
}

function emptyState(icon, text, extra = '') {
  return html`<div class="empty-state"><div class="empty-state-icon"><i class="bi ${icon}"></i></div><div class="empty-state-text">${text}</div>${extra}</div>`;
}

// Only the newest request is drawn: a reply to an older search, page or
// filter, or of an account signed out since, is dropped.
const fileReplies = newestOnly();

export async function loadStowbayFiles() {
  if (!document.getElementById('stowbay-file-list') || !uiState.token) return;
  const current = fileReplies.take();
  setRefreshSpinning('stowbay-refresh-icon', true);
  showClearButton();
  const args = listArguments({
    query: uiState.stowbaySearchQuery,
    type: uiState.stowbayTypeFilter,
    dateFrom: uiState.stowbayDateFrom,
    dateTo: uiState.stowbayDateTo,
    page: uiState.stowbayPage,
    pageSize: uiState.stowbayPageSize,
  });
  try {
    const result = await invokeCommand('list_stowbay_files', args);
    if (!current()) return;
    const files = Array.isArray(result?.files) ? result.files : [];
    const total = typeof result?.total === 'number' ? result.total : files.length;
    // A page past the last one (files deleted elsewhere) is empty although
    // files remain: go back to the last page that has files.
    if (!files.length && total > 0 && args.offset > 0) {
      uiState.stowbayTotal = total;
      await stowbayGoToPage(uiState.stowbayPage - 1);
      return;
    }
    uiState.stowbayFiles = files;
    uiState.stowbayTotal = total;
    performance.mark('qv:files:reply');
    renderStowbayFileList(files);
  } catch (error) {
    if (!current()) return;
    console.warn('[QV] Could not list the StowBay files:', error);
    setHtml(document.getElementById('stowbay-file-list'), emptyState('bi-exclamation-circle', 'Failed to load files'));
  } finally {
    if (current()) setRefreshSpinning('stowbay-refresh-icon', false);
  }
}

// The entries drawn last, which the rows' buttons refer to by position.
let drawnFiles = [];

// One row, built without white space between its elements (see the inbox).
function fileRow(file, index) {
  const name = file.filename || 'File';
  const meta = [
    file.file_size_formatted ? html`<span class="inbox-tag">${file.file_size_formatted}</span>` : '',
    file.mime_type ? html`<span class="inbox-item-time">${file.mime_type}</span>` : '',
    file.created_at ? html`<span class="inbox-item-time">${relativeTime(file.created_at)}</span>` : '',
  ];
  const shareIcon = file.is_public ? 'bi-share-fill file-shared' : 'bi-share';
  const shareTitle = file.is_public ? 'Public — click to manage' : 'Share publicly';
  return html`<div class="inbox-item file-row" data-file-index="${index}">${[
    html`<div class="inbox-item-icon file-open" title="Open file" data-file-action="open"><i class="bi ${fileTypeIcon(file.mime_type)}"></i></div>`,
    html`<div class="inbox-item-body file-open" title="Open file" data-file-action="open"><div class="inbox-item-text file-name" title="${name}">${cutFileName(name, fileNameMaxLength)}</div><div class="inbox-item-meta">${meta}</div></div>`,
    html`<button class="btn-remove" type="button" title="${shareTitle}" data-file-action="share"><i class="bi ${shareIcon}"></i></button>`,
    html`<button class="btn-remove" type="button" title="Send to agent" data-file-action="send"><i class="bi bi-telegram"></i></button>`,
    html`<button class="btn-remove" type="button" title="Delete file" data-file-action="delete"><i class="bi bi-trash"></i></button>`,
  ]}</div>`;
}

function pager(total, facts) {
  const all = !Number.isFinite(uiState.stowbayPageSize);
  const size = all ? 'all' : String(uiState.stowbayPageSize);
  const options = [['10', '10'], ['25', '25'], ['50', '50'], ['100', '100'], ['all', 'All']].map(
    ([value, label]) => html`<option value="${value}"${value === size ? html` selected` : ''}>${label}</option>`,
  );
  const prevDisabled = all || facts.page <= 1;
  const nextDisabled = all || facts.page >= facts.pages;
  return html`<div class="stowbay-pager">
    <div class="stowbay-pager-size">Show <select id="stowbay-page-size" class="quick-task-input" onchange="stowbayOnPageSizeChange(this.value)">${options}</select> per page</div>
    <div class="stowbay-pager-nav">
      <button class="stowbay-pager-btn" type="button" title="Previous page"${prevDisabled ? html` disabled` : ''} onclick="stowbayGoToPage(${facts.page - 1})"><i class="bi bi-chevron-left"></i></button>
      <span class="stowbay-pager-text">${all ? `Showing all ${total}` : `Page ${facts.page} of ${facts.pages} · ${facts.first}–${facts.last} of ${total}`}</span>
      <button class="stowbay-pager-btn" type="button" title="Next page"${nextDisabled ? html` disabled` : ''} onclick="stowbayGoToPage(${facts.page + 1})"><i class="bi bi-chevron-right"></i></button>
    </div>
  </div>`;
}

export function renderStowbayFileList(files) {
  const list = document.getElementById('stowbay-file-list');
  if (!list) return;
  drawnFiles = files;
  if (!files.length) {
    setHtml(
      list,
      isFiltered()
        ? emptyState(
            'bi-search',
            'No files match your filters',
            html`<button class="btn-secondary stowbay-empty-clear" type="button" onclick="clearStowbayFilters()">Clear filters</button>`,
          )
        : emptyState('bi-inbox', 'No files in StowBay yet'),
    );
    return;
  }
  const total = uiState.stowbayTotal || files.length;
  const facts = pagerFacts(total, uiState.stowbayPage, uiState.stowbayPageSize);
  uiState.stowbayPage = facts.page;
  const heading = isFiltered() ? `${total} result${total === 1 ? '' : 's'} (filtered)` : `Files in StowBay · ${total}`;
  const positions = files.map((_, index) => index);
  setHtml(
    list,
    html`<h3 class="inbox-section-label">${heading}</h3>
      <div id="stowbay-rows">${positions.slice(0, rowsFirst).map((i) => fileRow(files[i], i))}</div>
      ${total > 10 ? pager(total, facts) : ''}
      <div class="stowbay-unshare-all"><a href="#" onclick="confirmUnshareAllStowbay(); return false;">Unshare all files</a></div>`,
  );
  appendRowsLater('files', [
    { container: document.getElementById('stowbay-rows'), items: positions.slice(rowsFirst), render: (i) => fileRow(files[i], i) },
  ]);
}

export function renderFilesPanel() {
  const types = TYPE_FILTERS.map(
    ([value, label]) => html`<option value="${value}"${value === uiState.stowbayTypeFilter ? html` selected` : ''}>${label}</option>`,
  );
  return html`<div class="panel-head">
      <div>
        <h2 class="panel-title">My Files (StowBay)</h2>
        <p class="panel-subtitle">Your StowBay files — click a file to open it, or use the Upload panel to add more.</p>
      </div>
      <button class="panel-refresh" type="button" title="Refresh" onclick="loadStowbayFiles()"><i id="stowbay-refresh-icon" class="bi bi-arrow-clockwise"></i></button>
    </div>
    <div class="stowbay-filters">
      <div class="panel-search">
        <i class="bi bi-search"></i>
        <input id="stowbay-search-input" class="quick-task-input" type="search" placeholder="Search by name…" value="${uiState.stowbaySearchQuery}" oninput="handleStowbaySearch()" autocomplete="off" />
      </div>
      <select id="stowbay-type-filter" class="quick-task-input" onchange="handleStowbayTypeFilter()">${types}</select>
      <label class="stowbay-date-label" for="stowbay-date-from">From</label>
      <input id="stowbay-date-from" class="quick-task-input stowbay-date${uiState.stowbayDateFrom ? '' : ' is-empty'}" type="date" value="${uiState.stowbayDateFrom}" onchange="handleStowbayDateFilter()" />
      <label class="stowbay-date-label" for="stowbay-date-to">To</label>
      <input id="stowbay-date-to" class="quick-task-input stowbay-date${uiState.stowbayDateTo ? '' : ' is-empty'}" type="date" value="${uiState.stowbayDateTo}" onchange="handleStowbayDateFilter()" />
      <button id="stowbay-clear-filters-btn" class="btn-secondary" type="button" style="display: ${isFiltered() ? 'inline-flex' : 'none'}" onclick="clearStowbayFilters()"><i class="bi bi-x"></i> Clear</button>
    </div>
    <div id="stowbay-file-list">${emptyState('bi-arrow-clockwise', 'Loading…')}</div>`;
}

function inputValue(id) {
  return document.getElementById(id)?.value ?? '';
}

export function handleStowbaySearch() {
  uiState.stowbaySearchQuery = inputValue('stowbay-search-input');
  uiState.stowbayPage = 1;
  return loadStowbayFiles();
}

export function handleStowbayTypeFilter() {
  uiState.stowbayTypeFilter = inputValue('stowbay-type-filter');
  uiState.stowbayPage = 1;
  return loadStowbayFiles();
}

function markEmptyDates() {
  for (const id of ['stowbay-date-from', 'stowbay-date-to']) {
    const field = document.getElementById(id);
    field?.classList.toggle('is-empty', !field.value);
  }
}

export function handleStowbayDateFilter() {
  uiState.stowbayDateFrom = inputValue('stowbay-date-from');
  uiState.stowbayDateTo = inputValue('stowbay-date-to');
  markEmptyDates();
  uiState.stowbayPage = 1;
  return loadStowbayFiles();
}

export function clearStowbayFilters() {
  uiState.stowbaySearchQuery = '';
  uiState.stowbayTypeFilter = '';
  uiState.stowbayDateFrom = '';
  uiState.stowbayDateTo = '';
  uiState.stowbayPage = 1;
  for (const id of ['stowbay-search-input', 'stowbay-type-filter', 'stowbay-date-from', 'stowbay-date-to']) {
    const el = document.getElementById(id);
    if (el) el.value = '';
  }
  markEmptyDates();
  return loadStowbayFiles();
}

export const clearStowbaySearch = clearStowbayFilters;

export function stowbayOnPageSizeChange(value) {
  const size = parsePageSize(String(value));
  uiState.stowbayPageSize = size;
  storageSet(STORAGE_KEYS.pageSize, Number.isFinite(size) ? String(size) : 'all');
  uiState.stowbayPage = 1;
  return loadStowbayFiles();
}

export function stowbayGoToPage(n) {
  if (!Number.isFinite(uiState.stowbayPageSize)) return undefined;
  uiState.stowbayPage = clampPage(n, pageCount(uiState.stowbayTotal, uiState.stowbayPageSize));
  return loadStowbayFiles();
}

export async function openStowbayFile(id, filename) {
  if (!id) return;
  showToast(`Opening ${filename}…`, 'info');
  const current = sameAccount();
  try {
    await invokeCommand('open_stowbay_file', { id: String(id), filename: String(filename) });
  } catch (error) {
    if (current()) showToast(`Failed to open: ${error}`, 'error');
  }
}

let shareModalFileId = null;

export async function toggleStowbayShare(id, isPublic) {
  if (!id) return;
  // A reply after a sign-out shows nothing: the file, its name and its
  // public link belong to the account that asked.
  const current = sameAccount();
  let entry;
  try {
    entry = await invokeCommand(isPublic ? 'unshare_stowbay_file' : 'share_stowbay_file', { id: String(id) });
  } catch (error) {
    if (current()) showToast(`Share toggle failed: ${error}`, 'error');
    return;
  }
  if (!current()) return;
  if (entry && typeof entry === 'object') {
    const at = uiState.stowbayFiles.findIndex((file) => file?.id === id);
    if (at >= 0) {
      uiState.stowbayFiles = uiState.stowbayFiles.slice();
      uiState.stowbayFiles[at] = entry;
      renderStowbayFileList(uiState.stowbayFiles);
    }
    if (entry.is_public && entry.share_url) openStowbayShareModal(entry);
  }
}

const shareLinkCopy = copyButton('modal-stowbay-share-url', 'modal-stowbay-share-copy');

export function openStowbayShareModal(entry) {
  shareModalFileId = entry?.id ?? null;
  const name = document.getElementById('modal-stowbay-share-filename');
  setText(name, entry?.filename);
  const url = document.getElementById('modal-stowbay-share-url');
  if (url) url.value = entry?.share_url ?? '';
  shareLinkCopy.reset();
  openModal('modal-stowbay-share');
}

export function copyStowbayShareLink() {
  return shareLinkCopy.copy();
}

export function unshareStowbayFromModal() {
  const id = shareModalFileId;
  closeModal('modal-stowbay-share');
  shareModalFileId = null;
  if (id) return toggleStowbayShare(id, true);
  return undefined;
}

export function confirmUnshareAllStowbay() {
  openGenericConfirm(
    'Unshare all files?',
    'This will revoke every active public link in your StowBay. Any URLs you previously shared will stop working immediately. Individual files will need to be re-shared if you want new links.',
    async () => {
      const current = sameAccount();
      let n;
      try {
        n = await invokeCommand('unshare_all_stowbay_files', {});
      } catch (error) {
        if (current()) showToast(`Failed to unshare: ${error}`, 'error');
        return;
      }
      if (!current()) return;
      const count = Number(n) || 0;
      showToast(`Unshared ${count} file${count === 1 ? '' : 's'}.`, 'info');
      await loadStowbayFiles();
    },
  );
}

// The delete overlay keeps the file it asks about.
export function deleteStowbayFile(id, filename, mime) {
  const overlay = document.getElementById('confirm-delete-overlay');
  const name = document.getElementById('confirm-delete-name');
  if (!id || !overlay || !name) return;
  const shown = mime ?? drawnFiles.find((file) => file?.id === id)?.mime_type;
  setText(name, filename || 'File');
  const icon = document.getElementById('confirm-delete-icon');
  if (icon) icon.className = `bi ${fileTypeIcon(shown)}`;
  overlay.dataset.fileId = String(id);
  overlay.dataset.fileName = filename ? String(filename) : '';
  overlay.style.display = 'flex';
}

function hideOverlay(id) {
  const overlay = document.getElementById(id);
  if (overlay) overlay.style.display = 'none';
  return overlay;
}

export async function confirmDeleteExecute() {
  const overlay = hideOverlay('confirm-delete-overlay');
  const id = overlay?.dataset.fileId;
  const filename = overlay?.dataset.fileName ?? '';
  if (!id) return;
  const current = sameAccount();
  try {
    await invokeCommand('delete_stowbay_file', { id });
  } catch (error) {
    if (current()) showToast(`Failed to delete: ${error}`, 'error');
    return;
  }
  if (!current()) return;
  showToast(`Deleted ${filename}`, 'success');
  uiState.stowbayPage = 1;
  renderPanel('files');
}

export function confirmDeleteCancel() {
  hideOverlay('confirm-delete-overlay');
}

export function sendFileToAgent(filename) {
  const overlay = document.getElementById('send-file-overlay');
  const input = document.getElementById('send-file-task-input');
  if (!overlay || !input) return;
  input.value = `Working with the file ${filename} perform the following task: `;
  overlay.style.display = 'flex';
  input.focus();
  input.setSelectionRange(input.value.length, input.value.length);
}

export async function sendFileTaskExecute() {
  const input = document.getElementById('send-file-task-input');
  const text = (input?.value ?? '').trim();
  if (!text) return;
  hideOverlay('send-file-overlay');
  const current = sameAccount();
  try {
    await sendQuickTask(text);
  } catch (error) {
    if (current()) showToast(`Failed to send: ${error}`, 'error');
  }
}

export function sendFileTaskCancel() {
  hideOverlay('send-file-overlay');
}

function onRowAction(element) {
  const row = element.closest('[data-file-index]');
  const file = drawnFiles[Number(row?.dataset.fileIndex)];
  if (!file) return;
  const name = file.filename || 'file';
  switch (element.dataset.fileAction) {
    case 'open':
      openStowbayFile(file.id, name);
      break;
    case 'share':
      toggleStowbayShare(file.id, Boolean(file.is_public));
      break;
    case 'send':
      sendFileToAgent(name);
      break;
    case 'delete':
      deleteStowbayFile(file.id, name, file.mime_type ?? null);
      break;
    default:
  }
}

registerPanel('files', { render: renderFilesPanel, after: loadStowbayFiles });

// The panel belongs to the account: its list, filters and page start afresh
// for the next one (the page size is the user's preference and stays), and
// the dialogs about one of its files close.
onSignOut(() => {
  Object.assign(uiState, filesPanelStart());
  drawnFiles = [];
  shareModalFileId = null;
  closeModal('modal-stowbay-share');
  emptyFields(['modal-stowbay-share-filename', 'modal-stowbay-share-url', 'send-file-task-input']);
  const overlay = hideOverlay('confirm-delete-overlay');
  if (overlay) {
    delete overlay.dataset.fileId;
    delete overlay.dataset.fileName;
  }
  hideOverlay('send-file-overlay');
});

export function installFilesListeners(main) {
  delegate(main, 'click', '#stowbay-file-list [data-file-action]', onRowAction);
}
