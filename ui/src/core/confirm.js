// The shared confirmation modal, and showing and hiding the modals.
import { uiState } from './state.js';

export function openModal(id) {
  document.getElementById(id)?.classList.remove('hidden');
}

export function closeModal(id) {
  document.getElementById(id)?.classList.add('hidden');
}

export function openGenericConfirm(title, message, action) {
  document.getElementById('modal-confirm-title').textContent = title;
  document.getElementById('modal-confirm-msg').textContent = message;
  uiState.pendingConfirmAction = action;
  openModal('modal-confirm');
}

// The Confirm button: runs the stored action once, without waiting for it.
export function executeConfirmAction() {
  closeModal('modal-confirm');
  const action = uiState.pendingConfirmAction;
  uiState.pendingConfirmAction = null;
  if (typeof action === 'function') {
    try {
      Promise.resolve(action()).catch((error) => console.error('[QV] confirmed action failed:', error));
    } catch (error) {
      console.error('[QV] confirmed action failed:', error);
    }
  }
}
