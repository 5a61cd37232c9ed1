// What other parts of the page need to know of the session's life: the end
// of start-up, the start of a working session, and every sign-out.
import { forgetEarlierAccount } from './late-replies.js';
import { uiState } from './state.js';

const signOutHooks = [];
const signOutStartHooks = [];
// While a sign-out runs: a promise that it has ended.
let signOutEnding = null;
let endSignOut = () => undefined;
let startupEnded = false;
const waitingForStartup = [];
// The stored session is tried from the page's first moment until its
// restore has answered, however late (the watchdog does not wait for it).
let restoreRunning = true;
const restoreEndHooks = [];
// The account in use, by the step it has reached: 'none'; 'taken' once a
// restore proved its stored session or a browser sign-in set its session,
// while the main screen is on its way; 'working' once the session began
// (the main screen shows). Every sign-out goes back to 'none'.
let accountStage = 'none';
const sessionHooks = [];
// From a browser sign-in's code exchange until it has shown its main screen
// or failed: work that needs a session waits for that sign-in's outcome
// rather than going to the account still on screen.
let signInRunning = false;

export function isSignedIn() {
  return Boolean(uiState.token);
}

// `fn` runs during every sign-out, after the tokens were cleared. It is
// given `{ accountChange }`: true when a sign-in of another account lets the
// one in use go, rather than the user signing out.
export function onSignOut(fn) {
  signOutHooks.push(fn);
}

export function runSignOutHooks({ accountChange = false } = {}) {
  accountStage = 'none';
  forgetEarlierAccount();
  runEach(signOutHooks, '[QV] sign-out step failed:', { accountChange });
}

// An account is in use from now on: its session is set, and held work may
// soon run under it.
export function accountTaken() {
  if (accountStage === 'none') accountStage = 'taken';
}

// Whether an account is in use: taken, or its session began, and no sign-out
// since. A restore still trying its stored session is not one yet.
export function isAccountInUse() {
  return accountStage !== 'none';
}

function runEach(hooks, failureText, ...args) {
  for (const fn of hooks) {
    try {
      fn(...args);
    } catch (error) {
      console.error(failureText, error);
    }
  }
}

// `fn` runs when a sign-out starts, before it waits for the service: what
// must not be answered by the account on its way out (an open question) goes
// at once.
export function onSignOutStart(fn) {
  signOutStartHooks.push(fn);
}

export function signOutStarted() {
  signOutEnding = new Promise((resolve) => {
    endSignOut = resolve;
  });
  runEach(signOutStartHooks, '[QV] sign-out step failed:');
}

export function signOutFinished() {
  signOutEnding = null;
  endSignOut();
}

export function isSigningOut() {
  return signOutEnding !== null;
}

// Resolves once no sign-out runs: at once when none does.
export async function noSignOutRunning() {
  while (signOutEnding) await signOutEnding;
}

// `fn` runs each time a working session begins in this run: after the
// restore of the stored session or a browser sign-in, once the main screen
// shows.
export function onSessionBegan(fn) {
  sessionHooks.push(fn);
}

export function sessionBegan() {
  restoreRunning = false;
  if (!isSignedIn()) return;
  accountStage = 'working';
  runEach(sessionHooks, '[QV] session start step failed:');
}

// `fn` runs once the restore of the stored session has answered, whether it
// gave a session or not.
export function onRestoreEnded(fn) {
  restoreEndHooks.push(fn);
}

export function restoreEnded() {
  restoreRunning = false;
  runEach(restoreEndHooks, '[QV] restore end step failed:');
}

// A browser sign-in has begun its code exchange: only one runs at a time.
export function signInBegan() {
  signInRunning = true;
}

export function isSignInRunning() {
  return signInRunning;
}

// The running sign-in is over. When it failed and the account on screen
// goes on, the work held for it is done under that account, as when a
// session begins; when it failed with no account in use, that work waits
// for a sign-in and the user is told, as after a restore that gave none.
// A sign-in that succeeded has begun its session, which ran the held work.
export function signInEnded({ succeeded }) {
  signInRunning = false;
  if (succeeded) return;
  if (accountStage === 'working' && isSignedIn()) runEach(sessionHooks, '[QV] session start step failed:');
  else if (!isSignedIn() && !restoreRunning) runEach(restoreEndHooks, '[QV] restore end step failed:');
}

// Whether work that needs a session can run now ("ready"), should wait for
// one that is on its way ("coming": start-up or the restore still runs, or a
// sign-in is completing, over an account on screen too), or finds none ("absent": signed out, or signing
// out).
export function sessionOutlook() {
  if (isSigningOut()) return 'absent';
  if (signInRunning) return 'coming';
  if (accountStage === 'working' && isSignedIn()) return 'ready';
  if (!startupEnded || restoreRunning || isSignedIn()) return 'coming';
  return 'absent';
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
  runEach(waitingForStartup.splice(0), '[QV] held start-up work failed:');
}
