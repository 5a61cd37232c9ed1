// The shared confirmation modal ("the question"), and showing and hiding the
// modals.
//
// The modal shows one question at a time. A question asked while another is
// open waits its turn (in the order asked) instead of replacing it, and a
// question's Confirm button takes a click only `confirmArmDelayMs` after the
// question appeared or changed, so that nothing can swap a question under a
// pointer already on the button.
//
// While a question shows, it is the only thing in the page that takes a
// click or a key: everything else is inert, the focus stays in the dialog
// and Escape cancels. Questions belong to the account that asked them: a
// sign-out dismisses the open one and every waiting one, and none is asked
// while a sign-out runs.
//
// Service texts reach the question (names in titles, files in lists), so each
// text is cut (shownText, with the question's own bounds) before it is drawn:
// a megabyte of text costs no more to show than its cut, and the buttons stay
// on screen.
import { isSigningOut, onSignOut, onSignOutStart } from './lifecycle.js';
import { setText, shownText } from './markup.js';

export const confirmArmDelayMs = 600;
// A title that three lines hold even when its name is one long word (the
// first line may hold only the words before it), a row's folder and name
// that one line holds, and a message that a short scroll shows whole.
export const questionTitleMaxChars = 80;
export const questionMessageMaxChars = 2000;
export const questionFolderMaxChars = 300;
export const questionNameMaxChars = 200;
export const questionListMaxRows = 500;

const CONFIRM_MODAL = 'modal-confirm';
let shownQuestion = null;
const waitingQuestions = [];
let armTimer = null;
// While the Confirm button's action runs its first steps, a question it asks
// waits behind those already waiting, and a sign-out it starts dismisses
// them before any shows.
let answering = false;

export function openModal(id) {
  document.getElementById(id)?.classList.remove('hidden');
}

export function closeModal(id) {
  if (id !== CONFIRM_MODAL) {
    document.getElementById(id)?.classList.add('hidden');
    return;
  }
  hideQuestion();
  showNextQuestion();
}

// Empties what a dialog showed (by element id): a field's value, any other
// element's text.
export function emptyFields(ids) {
  for (const id of ids) {
    const element = document.getElementById(id);
    if (element && 'value' in element) element.value = '';
    else if (element) element.textContent = '';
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

// A file on one line: its folder, which gives way with "…" when the line is
// too narrow, then its name, which is what the service will call it.
function fileRow(path) {
  const row = document.createElement('li');
  row.className = 'qv-confirm-file';
  const slash = path.lastIndexOf('/');
  const name = slash >= 0 && slash < path.length - 1 ? path.slice(slash + 1) : '';
  const folder = name ? path.slice(0, slash + 1) : path;
  const folderPart = document.createElement('span');
  folderPart.className = 'qv-confirm-file-folder';
  folderPart.textContent = shownText(folder, questionFolderMaxChars);
  const namePart = document.createElement('span');
  namePart.className = 'qv-confirm-file-name';
  namePart.textContent = shownText(name, questionNameMaxChars);
  row.title = shownText(path, questionFolderMaxChars + questionNameMaxChars);
  row.append(folderPart, namePart);
  return row;
}

function drawFiles(files) {
  const list = document.getElementById('modal-confirm-list');
  if (!list) return;
  const rows = files.slice(0, questionListMaxRows).map(fileRow);
  const more = files.length - rows.length;
  if (more > 0) {
    const row = document.createElement('li');
    row.className = 'qv-confirm-more';
    row.textContent = `and ${more} more`;
    rows.push(row);
  }
  list.replaceChildren(...rows);
  list.hidden = rows.length === 0;
}

function showQuestion(question) {
  shownQuestion = question;
  setText(document.getElementById('modal-confirm-title'), question.title, questionTitleMaxChars);
  setText(document.getElementById('modal-confirm-msg'), question.message, questionMessageMaxChars);
  drawFiles(Array.isArray(question.files) ? question.files : []);
  const note = document.getElementById('modal-confirm-note');
  setText(note, question.note, questionMessageMaxChars);
  if (note) note.hidden = !question.note;
  const scroller = document.querySelector(`#${CONFIRM_MODAL} .qv-confirm-scroll`);
  if (scroller) scroller.scrollTop = 0;
  armConfirmButton();
  openModal(CONFIRM_MODAL);
  holdPage();
}

function hideQuestion() {
  document.getElementById(CONFIRM_MODAL)?.classList.add('hidden');
  shownQuestion = null;
  if (armTimer !== null) clearTimeout(armTimer);
  armTimer = null;
  releasePage();
}

function showNextQuestion() {
  if (questionOnScreen() || answering) return;
  const next = waitingQuestions.shift();
  if (next) showQuestion(next);
}

// Everything in the page but the question is inert while it shows: no
// click, no focus, no key reaches it. Elements added meanwhile (a toast's
// container, the task editor) are made inert as they come.
const madeInert = new Set();
let focusBefore = null;
let pageWatch = null;

function makeInert(element, modal) {
  if (element === modal || element.hasAttribute('inert')) return;
  element.setAttribute('inert', '');
  madeInert.add(element);
}

function holdPage() {
  const modal = document.getElementById(CONFIRM_MODAL);
  if (!modal) return;
  if (!pageWatch) {
    const active = document.activeElement;
    focusBefore = active && active !== document.body && !modal.contains(active) ? active : null;
    for (const element of document.body.children) makeInert(element, modal);
    pageWatch = new MutationObserver((changes) => {
      for (const change of changes) for (const added of change.addedNodes) if (added instanceof Element) makeInert(added, modal);
    });
    pageWatch.observe(document.body, { childList: true });
  }
  firstFocusable(modal)?.focus();
}

function releasePage() {
  if (!pageWatch) return;
  pageWatch.disconnect();
  pageWatch = null;
  for (const element of madeInert) element.removeAttribute('inert');
  madeInert.clear();
  const back = focusBefore;
  focusBefore = null;
  if (back?.isConnected) back.focus();
}

// The dialog's controls that take the focus, in order; Cancel first, so that
// a key pressed by habit does not confirm.
function focusables(modal) {
  return [...modal.querySelectorAll('button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])')].filter(
    (element) => !element.disabled && !element.hidden,
  );
}

function firstFocusable(modal) {
  return document.getElementById('modal-confirm-cancel') ?? focusables(modal)[0];
}

// Keys while a question shows: Escape cancels, Tab goes round the dialog's
// controls, and no key reaches the page's shortcuts behind it. Listening on
// the window before anything else sees the key.
function onKeyWhileAsked(event) {
  if (!questionOnScreen()) return;
  const modal = document.getElementById(CONFIRM_MODAL);
  event.stopPropagation();
  if (event.key === 'Escape') {
    event.preventDefault();
    closeModal(CONFIRM_MODAL);
    return;
  }
  if (event.key === 'Tab') {
    event.preventDefault();
    const controls = focusables(modal);
    if (!controls.length) return;
    const at = controls.indexOf(document.activeElement);
    const step = event.shiftKey ? -1 : 1;
    const next = at < 0 ? (event.shiftKey ? controls.length - 1 : 0) : (at + step + controls.length) % controls.length;
    controls[next].focus();
    return;
  }
  if (!modal.contains(event.target)) event.preventDefault();
}

function onFocusWhileAsked(event) {
  if (!questionOnScreen()) return;
  const modal = document.getElementById(CONFIRM_MODAL);
  if (!modal.contains(event.target)) firstFocusable(modal)?.focus();
}

export function installQuestionListeners() {
  window.addEventListener('keydown', onKeyWhileAsked, true);
  document.addEventListener('focusin', onFocusWhileAsked, true);
}

// Asks the question now, or after the questions already open or waiting.
// Returns the question, which `reviseQuestion` can change while unanswered.
// `details` may add a list of files and a note under the message. A question
// asked while a sign-out runs is dismissed at once: it belongs to the account
// on its way out.
export function openGenericConfirm(title, message, action, details = {}) {
  const question = { title, message, action, files: details.files, note: details.note };
  if (isSigningOut()) {
    console.log('[QV] A question asked during sign-out was dismissed:', String(title).slice(0, 80));
    return question;
  }
  if (questionOnScreen() || answering) waitingQuestions.push(question);
  else showQuestion(question);
  return question;
}

// Changes a question that is still unanswered, on screen or waiting; false
// when it was answered or dismissed. A question on screen is shown anew, its
// Confirm button waiting the delay again.
export function reviseQuestion(question, { title, message, action, files, note }) {
  const onScreen = question === shownQuestion && questionOnScreen();
  if (!onScreen && !waitingQuestions.includes(question)) return false;
  Object.assign(question, { title, message, action, files, note });
  if (onScreen) showQuestion(question);
  return true;
}

// Every open and waiting question goes unanswered.
export function dismissQuestions() {
  waitingQuestions.length = 0;
  hideQuestion();
}

onSignOutStart(dismissQuestions);
onSignOut(dismissQuestions);

// The Confirm button: runs the stored action once, without waiting for it,
// then shows the next waiting question, unless the action's first steps
// dismissed it (a sign-out).
export function executeConfirmAction() {
  if (document.getElementById('modal-confirm-btn')?.disabled) return;
  const action = shownQuestion?.action;
  hideQuestion();
  answering = true;
  try {
    if (typeof action === 'function') Promise.resolve(action()).catch((error) => console.error('[QV] confirmed action failed:', error));
  } catch (error) {
    console.error('[QV] confirmed action failed:', error);
  } finally {
    answering = false;
  }
  showNextQuestion();
}
