// The one place where the routines that inline handlers call are put on the
// page's global object. Each group belongs to one module.
import { siteLinks } from './core/config.js';
import { closeModal, executeConfirmAction, openGenericConfirm } from './core/confirm.js';
import { openExternalUrl } from './core/bridge.js';
import { switchPanel } from './core/panels.js';
import { confirmSignOut, handleSignOut } from './session/startup.js';
import { startBrowserAuth } from './session/signin.js';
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
import { hideQuickInvoke } from './panels/inbox.js';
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
    // common routines
    switchPanel,
    openExternalUrl,
    openGenericConfirm,
    executeConfirmAction,
    closeModal,
    qvLinks: siteLinks,
    // session
    handleSignOut,
    confirmSignOut,
    startBrowserAuth,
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
