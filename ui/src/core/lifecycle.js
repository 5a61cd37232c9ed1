// What other parts of the page need to know of the session's life: the end
// of start-up, and every sign-out.
import { forgetEarlierAccount } from './late-replies.js';
import { uiState } from './state.js';

const signOutHooks = [];
let startupEnded = false;
const waitingForStartup = [];

export function isSignedIn() {
  return Boolean(uiState.token);
}

// `fn` runs during every sign-out, after the tokens were cleared.
export function onSignOut(fn) {
  signOutHooks.push(fn);
}

export function runSignOutHooks() {
  forgetEarlierAccount();
  for (const fn of signOutHooks) {
    try {
      fn();
    } catch (error) {
      console.error('[QV] sign-out step failed:', error);
    }
  }
}

// Runs `fn` once start-up has ended on either screen; at once when it has.
export function afterStartup(fn) {
  if (startupEnded) fn();
  else waitingForStartup.push(fn);
}

export function hasStartupEnded() {
  return startupEnded;
}

export function endStartup() {
  if (startupEnded) return;
  startupEnded = true;
  for (const fn of waitingForStartup.splice(0)) {
    try {
      fn();
    } catch (error) {
      console.error('[QV] held start-up work failed:', error);
    }
  }
}
