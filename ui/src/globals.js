// Everything the page puts on its global object, in one place; each group
// comes from one module. The names are of three kinds:
// - routines that inline handlers call: the fixed ones of index.html and of
//   the panels' own markup (a service text never sits in a handler);
// - the page's other routines with fixed names, which stay callable by name
//   although the rows and buttons that run them reach them through the
//   delegated listeners main.js installs, with ids in data- attributes;
// - `qvLinks`, the outside pages index.html links to, and `qvTestSettings`,
//   the settings an end-to-end test may change (core/config.js).
import { siteLinks, testSettings } from './core/config.js';
import { closeModal, executeConfirmAction, openGenericConfirm } from './core/confirm.js';
import { openExternalUrl } from './core/bridge.js';
import { switchPanel } from './core/panels.js';
import { confirmSignOut, handleSignOut } from './session/startup.js';
import { copyAuthAddress, startBrowserAuth } from './session/signin.js';
import { showSettings, toggleDesktopNotifications, updateNotificationPreference } from './panels/settings.js';
import {
  confirmDestroyAgent,
  confirmRebootAgent,
  confirmRepairAgent,
  confirmResetAgent,
  loadAgents,
  openAddAgentWeb,
  refreshAgents,
  toggleAgentMenu,
} from './panels/agents.js';
import {
  openCreateAgentModal,
  openRepurposeModal,
  submitCreateAgent,
  submitRepurpose,
  toggleRoleChip,
} from './panels/agent-forms.js';
import { addNoteSubmit, deleteNote, openNotesModal } from './panels/notes.js';
import { addWatchedFolder, removeWatchedFolder } from './panels/watched.js';
import {
  connectApp,
  disconnectApp,
  filterComposioApps,
  loadComposioToolkits,
  openConnectedAppDetail,
} from './panels/apps.js';
import {
  clearStowbayFilters,
  clearStowbaySearch,
  confirmDeleteCancel,
  confirmDeleteExecute,
  confirmUnshareAllStowbay,
  copyStowbayShareLink,
  deleteStowbayFile,
  handleStowbayDateFilter,
  handleStowbaySearch,
  handleStowbayTypeFilter,
  loadStowbayFiles,
  openStowbayFile,
  sendFileTaskCancel,
  sendFileTaskExecute,
  sendFileToAgent,
  stowbayGoToPage,
  stowbayOnPageSizeChange,
  toggleStowbayShare,
  unshareStowbayFromModal,
} from './panels/files.js';
import { ackItem, hideQuickInvoke, refreshInbox, submitQuickInvoke, submitQuickTaskFromInput } from './panels/inbox.js';
import { handleDragLeaveUpload, handleDragOverUpload, handleDropUpload, triggerFilePickerUpload } from './panels/uploads.js';
import { tasksBoot, tasksConfirmClear, tasksOnSearchInput, tasksToggleHideDone } from './tasks/board.js';
import { tasksAddCommentSubmit } from './tasks/comments.js';
import {
  tasksCloseEditor,
  tasksCopyTaskId,
  tasksDeleteFromEditor,
  tasksOpenEditor,
  tasksSaveFromEditor,
} from './tasks/editor.js';

export function exposeGlobals() {
  Object.assign(window, {
    // common routines, and the outside pages index.html links to
    switchPanel,
    openExternalUrl,
    openGenericConfirm,
    executeConfirmAction,
    closeModal,
    qvLinks: siteLinks,
    // the settings a test may change (core/config.js)
    qvTestSettings: testSettings,
    // session
    handleSignOut,
    confirmSignOut,
    startBrowserAuth,
    copyAuthAddress,
    // settings
    showSettings,
    toggleDesktopNotifications,
    updateNotificationPreference,
    // agents panel and menu
    loadAgents,
    refreshAgents,
    openAddAgentWeb,
    toggleAgentMenu,
    confirmDestroyAgent,
    confirmRepairAgent,
    confirmResetAgent,
    confirmRebootAgent,
    // agent forms
    openCreateAgentModal,
    submitCreateAgent,
    toggleRoleChip,
    openRepurposeModal,
    submitRepurpose,
    // agent notes
    openNotesModal,
    addNoteSubmit,
    deleteNote,
    // inbox and quick task
    hideQuickInvoke,
    submitQuickInvoke,
    submitQuickTaskFromInput,
    ackItem,
    refreshInbox,
    // uploads
    triggerFilePickerUpload,
    handleDragOverUpload,
    handleDragLeaveUpload,
    handleDropUpload,
    // files
    openStowbayFile,
    deleteStowbayFile,
    toggleStowbayShare,
    copyStowbayShareLink,
    unshareStowbayFromModal,
    confirmUnshareAllStowbay,
    loadStowbayFiles,
    clearStowbaySearch,
    stowbayOnPageSizeChange,
    stowbayGoToPage,
    confirmDeleteCancel,
    confirmDeleteExecute,
    sendFileToAgent,
    sendFileTaskCancel,
    sendFileTaskExecute,
    handleStowbaySearch,
    handleStowbayTypeFilter,
    handleStowbayDateFilter,
    clearStowbayFilters,
    // watched folders
    addWatchedFolder,
    removeWatchedFolder,
    // connected apps
    loadComposioToolkits,
    filterComposioApps,
    openConnectedAppDetail,
    connectApp,
    disconnectApp,
    // tasks board, editor and comments (the board's own markup reaches them
    // through delegated listeners, with ids in data- attributes)
    tasksBoot,
    tasksOnSearchInput,
    tasksToggleHideDone,
    tasksConfirmClear,
    tasksOpenEditor,
    tasksCloseEditor,
    tasksSaveFromEditor,
    tasksDeleteFromEditor,
    tasksCopyTaskId,
    tasksAddCommentSubmit,
  });
}
