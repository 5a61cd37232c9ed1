// The board's own drop-down control: a trigger button and a menu of options
// that may carry icons, coloured dots and group headers. The caller owns the
// value: a choice is reported through a callback, and the caller shows it
// with setTaskPickerValue.
//
// Option record: { value, label } or { value, html } (markup the page built),
// with an optional group.
import { onSignOut } from '../core/lifecycle.js';
import { html, setHtml } from '../core/markup.js';

const MENU_HEIGHT_BUDGET = 280;
const MENU_GAP = 4;

function optionContent(option) {
  return option.html !== undefined ? option.html : html`${option.label}`;
}

function mutedLabel(text) {
  return html`<span class="task-muted">${text}</span>`;
}

// Consecutive options of one group form a run; a run with a group opens with
// its header.
function optionRuns(options) {
  const runs = [];
  for (const option of options) {
    const last = runs[runs.length - 1];
    if (last && last.group !== undefined && last.group === option.group) last.options.push(option);
    else runs.push({ group: option.group, options: [option] });
  }
  return runs;
}

export function renderTaskPicker({ id, value, options, placeholder, ariaLabel }) {
  const selected = options.find((o) => o.value === value);
  const label = selected ? optionContent(selected) : mutedLabel(placeholder || 'Select…');
  const runs = optionRuns(options).map(
    (run) => html`${run.group !== undefined ? html`<div class="task-picker-group">${run.group}</div>` : ''}${run.options.map(
      (o) =>
        html`<div class="task-picker-option${o.value === value ? ' active' : ''}" data-value="${o.value}" role="option">${optionContent(o)}</div>`,
    )}`,
  );
  return html`<div class="task-picker" id="${id}" data-value="${value ?? ''}"><button type="button" class="task-picker-trigger" aria-haspopup="listbox" aria-expanded="false" aria-label="${ariaLabel || placeholder || 'Picker'}"><span class="task-picker-trigger-label">${label}</span><i class="bi bi-chevron-down task-picker-caret" aria-hidden="true"></i></button><div class="task-picker-menu" role="listbox">${runs}</div></div>`;
}

function setOpen(picker, open) {
  picker.classList.toggle('open', open);
  if (!open) resetPickerMenu(picker);
  const trigger = picker.querySelector('.task-picker-trigger');
  if (trigger) trigger.setAttribute('aria-expanded', open ? 'true' : 'false');
}

// picker id -> what a choice in it does; set once by the picker's owner.
const choiceHandlers = new Map();

export function onTaskPickerChoice(id, onSelect) {
  choiceHandlers.set(id, onSelect);
}

function toggleFromTrigger(picker) {
  const opening = !picker.classList.contains('open');
  closeTaskPickers(picker.id);
  setOpen(picker, opening);
  // Placed once shown, so that where it landed can be measured.
  if (opening) positionPickerMenu(picker);
}

// One click on the document serves every picker of every drawing: a trigger
// opens or closes its menu, an option is reported to the picker's owner, a
// click outside any picker closes them all.
function onDocumentClick(event) {
  const target = event.target instanceof Element ? event.target : null;
  const picker = target?.closest('.task-picker');
  if (!picker) {
    closeTaskPickers(null);
    return;
  }
  if (target.closest('.task-picker-trigger')) {
    toggleFromTrigger(picker);
    return;
  }
  const option = target.closest('.task-picker-option');
  if (!option) return;
  setOpen(picker, false);
  choiceHandlers.get(picker.id)?.(option.dataset.value ?? '');
}

// Where the menu of a trigger at `rect` goes in a viewport `viewportHeight`
// high: upwards when it would run off the bottom and there is room above,
// otherwise downwards. Values are the menu's fixed top or bottom (null: unset).
export function pickerMenuPlacement(rect, viewportHeight) {
  const room = MENU_HEIGHT_BUDGET + MENU_GAP;
  if (rect.bottom + room > viewportHeight && rect.top > room) {
    return { top: null, bottom: viewportHeight - rect.top + MENU_GAP };
  }
  return { top: rect.bottom + MENU_GAP, bottom: null };
}

export function positionPickerMenu(picker) {
  const trigger = picker.querySelector('.task-picker-trigger');
  const menu = picker.querySelector('.task-picker-menu');
  if (!trigger || !menu) return;
  const rect = trigger.getBoundingClientRect();
  const place = pickerMenuPlacement(rect, window.innerHeight);
  menu.style.position = 'fixed';
  menu.style.left = `${rect.left}px`;
  menu.style.minWidth = `${rect.width}px`;
  menu.style.zIndex = '10010';
  menu.style.top = place.top === null ? '' : `${place.top}px`;
  menu.style.bottom = place.bottom === null ? '' : `${place.bottom}px`;
  // A transformed ancestor (the main area after its fade-in) makes a fixed
  // box relative to itself rather than to the viewport: move the menu by
  // the difference between where it landed and where it belongs.
  const landed = menu.getBoundingClientRect();
  if (!landed.width && !landed.height) return;
  menu.style.left = `${2 * rect.left - landed.left}px`;
  if (place.top !== null) menu.style.top = `${2 * place.top - landed.top}px`;
  else menu.style.bottom = `${place.bottom + (landed.bottom - (window.innerHeight - place.bottom))}px`;
}

export function resetPickerMenu(picker) {
  const menu = picker.querySelector('.task-picker-menu');
  if (!menu) return;
  for (const property of ['position', 'top', 'bottom', 'left', 'minWidth', 'zIndex']) menu.style[property] = '';
}

export function closeTaskPickers(exceptId = null) {
  for (const picker of document.querySelectorAll('.task-picker.open')) {
    if (picker.id !== exceptId) setOpen(picker, false);
  }
}

export function setTaskPickerValue(id, value, options) {
  const picker = document.getElementById(id);
  if (!picker) return;
  const selected = options.find((o) => o.value === value);
  const label = picker.querySelector('.task-picker-trigger-label');
  if (label) setHtml(label, selected ? optionContent(selected) : mutedLabel('Select…'));
  picker.dataset.value = value ?? '';
  for (const option of picker.querySelectorAll('.task-picker-option')) {
    option.classList.toggle('active', option.dataset.value === (value ?? ''));
  }
}

// The page-wide rules of the pickers, installed once: the click above, a
// scroll anywhere but inside an open menu, a resize of the window.
export function installTaskPickerListeners() {
  document.addEventListener('click', onDocumentClick);
  document.addEventListener(
    'scroll',
    (event) => {
      if (!document.querySelector('.task-picker.open')) return;
      if (event.target instanceof Element && event.target.closest('.task-picker-menu')) return;
      closeTaskPickers(null);
    },
    true,
  );
  window.addEventListener('resize', () => closeTaskPickers(null));
}

onSignOut(() => closeTaskPickers(null));
