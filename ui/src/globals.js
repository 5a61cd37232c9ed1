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
  });
}
