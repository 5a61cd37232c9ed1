// The shared confirmation modal, and showing and hiding the modals.
//
// The modal shows one question at a time. A question asked while another is
// open waits its turn (in the order asked) instead of replacing it, and a
// question's Confirm button takes a click only `confirmArmDelayMs` after the
// question appeared or changed, so that nothing can swap a question under a
// pointer already on the button.
import { visibleText } from './markup.js';

export const confirmArmDelayMs = 600;

const CONFIRM_MODAL = 'modal-confirm';
let shownQuestion = null;
const waitingQuestions = [];
let armTimer = null;

export function openModal(id) {
  document.getElementById(id)?.classList.remove('hidden');
}

export function closeModal(id) {
  document.getElementById(id)?.classList.add('hidden');
  if (id === CONFIRM_MODAL) {
    shownQuestion = null;
    const next = waitingQuestions.shift();
    if (next) showQuestion(next);
  }
}

function questionOnScreen() {
  const modal = document.getElementById(CONFIRM_MODAL);
  return shownQuestion !== null && Boolean(modal) && !modal.classList.contains('hidden');
}

// The Confirm button stays disabled for the delay; a newer question's delay
// replaces an older one's.
function armConfirmButton() {
  if (armTimer !== null) clearTimeout(armTimer);
  armTimer = null;
  const button = document.getElementById('modal-confirm-btn');
  if (!button) return;
  button.disabled = true;
  armTimer = setTimeout(() => {
    armTimer = null;
    button.disabled = false;
  }, confirmArmDelayMs);
}

function showQuestion(question) {
  shownQuestion = question;
  document.getElementById('modal-confirm-title').textContent = visibleText(question.title);
  document.getElementById('modal-confirm-msg').textContent = visibleText(question.message);
  armConfirmButton();
  openModal(CONFIRM_MODAL);
}

// Asks the question now, or after the questions already open or waiting.
// Returns the question, which `reviseQuestion` can change while unanswered.
export function openGenericConfirm(title, message, action) {
  const question = { title, message, action };
  if (questionOnScreen()) waitingQuestions.push(question);
  else showQuestion(question);
  return question;
}

// Changes a question that is still unanswered, on screen or waiting; false
// when it was answered or dismissed. A question on screen is shown anew, its
// Confirm button waiting the delay again.
export function reviseQuestion(question, { title, message, action }) {
  const onScreen = question === shownQuestion && questionOnScreen();
  if (!onScreen && !waitingQuestions.includes(question)) return false;
  Object.assign(question, { title, message, action });
  if (onScreen) showQuestion(question);
  return true;
}

// The Confirm button: runs the stored action once, without waiting for it,
// then shows the next waiting question.
export function executeConfirmAction() {
  if (document.getElementById('modal-confirm-btn')?.disabled) return;
  const action = shownQuestion?.action;
  closeModal(CONFIRM_MODAL);
  if (typeof action === 'function') {
    try {
      Promise.resolve(action()).catch((error) => console.error('[QV] confirmed action failed:', error));
    } catch (error) {
      console.error('[QV] confirmed action failed:', error);
    }
  }
}
