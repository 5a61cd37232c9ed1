// The state a panel shows in place of its list when the list could not be
// loaded: what failed, why (the failure's own text, cut and drawn as text),
// and a button that loads it again. A failed list is never drawn as an empty
// one.
import '../styles/load-failed.css';

import { delegate } from '../core/delegate.js';
import { cutMiddle, html } from '../core/markup.js';

// How much of a failure's text the state shows: a sentence or two, whatever
// the service or the network put in it.
export const failureShownChars = 240;

// `what`: the line saying what could not be loaded; `reason`: the failure's
// text; `list`: the list's name, which the Try again button carries in
// data-load-retry for the panel's own listener.
export function loadFailedState({ what, reason, list }) {
  const why = cutMiddle(reason || 'No reason was given.', failureShownChars);
  return html`<div class="empty-state load-failed" role="alert">
    <span class="empty-state-icon load-failed-icon"><i class="bi bi-exclamation-triangle"></i></span>
    <div class="empty-state-text load-failed-text">${what}</div>
    <div class="load-failed-reason">${why}</div>
    <button type="button" class="btn-primary load-failed-retry" data-load-retry="${list}"><i class="bi bi-arrow-clockwise"></i> Try again</button>
  </div>`;
}

// Serves the Try again button of the list `list` under `root`: the button
// takes no second click while its load runs (the panel is drawn anew after).
export function onTryAgain(root, list, reload) {
  delegate(root, 'click', `[data-load-retry="${list}"]`, (button) => {
    button.disabled = true;
    reload();
  });
}
