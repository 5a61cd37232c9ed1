// The page's entry: styles, start-up, every listener installed once, and the
// names inline handlers call.
import '@fontsource/instrument-sans/400.css';
import '@fontsource/instrument-sans/500.css';
import '@fontsource/instrument-sans/600.css';
import '@fontsource/instrument-sans/700.css';
import '@fontsource/krona-one/400.css';
import 'bootstrap-icons/font/bootstrap-icons.min.css';
import './styles/theme.css';

import { getCurrentLinks, listenEvent } from './core/bridge.js';
import { installQuestionListeners } from './core/confirm.js';
import { switchPanel } from './core/panels.js';
import { exposeGlobals } from './globals.js';
import { installAgentFormListeners } from './panels/agent-forms.js';
import { closeAllAgentMenus } from './panels/agent-menu.js';
import { installAgentsListeners, openTelegramChat } from './panels/agents.js';
import { installAppsListeners } from './panels/apps.js';
import { installFilesListeners } from './panels/files.js';
import { hideQuickInvoke, installInboxListeners, showQuickInvoke } from './panels/inbox.js';
import { installNotesListeners } from './panels/notes.js';
import { installQuickTaskListeners } from './panels/quick-task.js';
import { installSettingsListeners } from './panels/settings.js';
import './panels/shortcuts.js';
import {
  handleCliUploadEvent,
  handleDropEvent,
  handleStowbayUploadLink,
  handleUploadProgressEvent,
  handleWatcherFileEvent,
  triggerFilePicker,
} from './panels/uploads.js';
import { handleWatchedFoldersChanged, installWatchedListeners, loadWatchedFolderStates } from './panels/watched.js';
import { routeAppLinks } from './session/signin.js';
import { installSessionRules } from './session/renewal-rules.js';
import { startPage } from './session/startup.js';
import { installTaskBoardListeners } from './tasks/board.js';
import { installTaskDragListeners } from './tasks/drag.js';
import { installTaskEditorListeners } from './tasks/editor.js';
import { installTaskPickerListeners } from './tasks/picker.js';

function subscribe(name, handler, failureText) {
  listenEvent(name, (event) => handler(event.payload)).catch((error) => {
    if (failureText) console.error(failureText, error);
  });
}

function eachLink(handler) {
  return (payload) => {
    if (!Array.isArray(payload)) return;
    for (const link of payload) {
      try {
        Promise.resolve(handler(String(link))).catch((error) => console.error('[QV] link handling failed:', error));
      } catch (error) {
        console.error('[QV] link handling failed:', error);
      }
    }
  };
}

function onKeyDown(event) {
  const mod = event.metaKey || event.ctrlKey;
  const key = event.key;
  if (key === 'Escape' && !mod) {
    hideQuickInvoke();
    return;
  }
  if (!mod) return;
  if (event.shiftKey && (key === 'c' || key === 'C')) {
    event.preventDefault();
    showQuickInvoke();
  } else if (key === '1') {
    event.preventDefault();
    switchPanel('files');
  } else if (key === '2') {
    event.preventDefault();
    switchPanel('agents');
  } else if (key === ',') {
    event.preventDefault();
    switchPanel('settings');
  } else if (key === 'o' || key === 'O') {
    event.preventDefault();
    triggerFilePicker();
  }
}

function onDocumentClick(event) {
  const target = event.target instanceof Element ? event.target : null;
  const bot = target?.closest('[data-qv-tg-username]');
  if (bot && bot.getAttribute('data-qv-tg-username')) openTelegramChat(bot.getAttribute('data-qv-tg-username'));
  if (!target?.closest('.agent-menu-container')) closeAllAgentMenus();
}

// Enter without Shift sends the text areas of the overlays; the routine is
// looked up when the key is pressed, so a module may define it later.
function enterSubmits(id, routineName) {
  document.getElementById(id)?.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) {
      event.preventDefault();
      const routine = window[routineName];
      if (typeof routine === 'function') routine();
    }
  });
}

function installListeners() {
  subscribe('quick-invoke', () => showQuickInvoke(), '[QV] quick-invoke listener registration failed:');
  subscribe('deep-link-received', routeAppLinks, '[QV] deep-link listener registration failed:');
  subscribe('qv-deep-link-forwarded', routeAppLinks, '[QV] forwarded deep-link listener registration failed:');
  getCurrentLinks()
    .then(routeAppLinks)
    .catch(() => undefined);
  subscribe('qv-stowbay-deep-link', eachLink(handleStowbayUploadLink));
  subscribe('qv-stowbay-cli-upload', handleCliUploadEvent);
  subscribe('folder-watcher-file-detected', handleWatcherFileEvent);
  subscribe('watched-folders-changed', handleWatchedFoldersChanged);
  // Read once at start, so that a folder that stops being watched later is
  // told from one that never was.
  loadWatchedFolderStates();
  subscribe('stowbay-upload-progress', handleUploadProgressEvent);
  subscribe('drag-drop', handleDropEvent);
  installQuestionListeners();
  document.addEventListener('keydown', onKeyDown);
  document.addEventListener('click', onDocumentClick);
  for (const item of document.querySelectorAll('.sidebar-item')) {
    item.addEventListener('click', () => {
      for (const other of document.querySelectorAll('.sidebar-item')) other.classList.remove('active');
      item.classList.add('active');
    });
  }
  enterSubmits('quick-invoke-input', 'submitQuickInvoke');
  enterSubmits('send-file-task-input', 'sendFileTaskExecute');
  enterSubmits('notes-new-input', 'addNoteSubmit');
  installPanelListeners();
}

// The panels' delegated listeners, on containers that stay for the page's
// life: the main area, the sidebar's app list, the static modals.
function installPanelListeners() {
  const main = document.getElementById('main-content');
  if (main) {
    installAgentsListeners(main);
    installInboxListeners(main);
    installQuickTaskListeners(main);
    installFilesListeners(main);
    installWatchedListeners(main);
    installSettingsListeners(main);
    installTaskBoardListeners(main);
    installTaskDragListeners(main);
    installTaskEditorListeners(main);
  }
  const sidebarApps = document.getElementById('sidebar-connected-apps');
  if (main && sidebarApps) installAppsListeners(main, sidebarApps);
  const notes = document.getElementById('notes-list');
  if (notes) installNotesListeners(notes);
  installAgentFormListeners();
  installTaskPickerListeners();
}

installSessionRules();
startPage();
installListeners();
exposeGlobals();
