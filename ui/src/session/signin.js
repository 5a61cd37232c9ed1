// Browser sign-in, and the routing of every application link by its prefix.
import { invokeCommand, openServiceLink } from '../core/bridge.js';
import { copyButton } from '../core/copy-button.js';
import { sameAccount } from '../core/late-replies.js';
import {
  isAccountInUse,
  isSignInRunning,
  isSigningOut,
  noSignOutRunning,
  onSignOut,
  signInBegan,
  signInEnded,
} from '../core/lifecycle.js';
import { setText } from '../core/markup.js';
import { uiState } from '../core/state.js';
import { showToast } from '../core/toast.js';
import { appProps, trackEvent } from '../core/usage.js';
import { loadAgents } from '../panels/agents.js';
import { handleComposioConnectedLink } from '../panels/apps.js';
import { handleStowbayUploadLink } from '../panels/uploads.js';
import { computeCodeChallenge, randomHex, readAuthCallback, RecentKeys } from './pkce.js';
import { saveSignIn, sentence } from './saved-signin.js';
import { enterSignedIn, isMainScreenShown, leaveAccount, showAuthScreen, signInCompleted } from './startup.js';

export const authStartErrorMaxChars = 120;
export const handledAuthCallbacksLimit = 20;
// The status line as the sign-in screen first shows it.
export const authStatusIdle = 'We will open your browser to approve desktop access.';
export const authStatusByHand = 'Waiting for approval: open the address above in a browser, then return to desktop.';
export const authStatusCompleting = 'Completing login…';
// After a sign-out while an approved sign-in completes: that sign-in still
// goes on, so the idle text would not be true.
export const authStatusSignedOutCompleting = 'Signed out. Completing the sign-in approved in the browser…';
// One sign-in at a time: what a second one is told while one completes, and
// what a link of a sign-in that is over is told.
export const signInBusyText = 'A sign-in is already being completed. Wait for it to finish.';
export const staleSignInLinkText = 'This sign-in link was not used: its sign-in was already completed or replaced.';

let pendingDesktopAuth = null;
const handledAuthCallbacks = new RecentKeys(handledAuthCallbacksLimit);

export function desktopPlatform() {
  return uiState.appInfo?.platform || 'desktop';
}

export function desktopDeviceName() {
  return `Desktop ${uiState.appInfo?.platform ?? ''}`.trim();
}

export function setAuthStatus(text, isError = false) {
  const status = document.getElementById('auth-status');
  if (!status) return;
  setText(status, text);
  status.style.color = isError ? 'var(--danger)' : 'var(--text-muted)';
}

function showAuthError(text) {
  const box = document.getElementById('auth-error');
  if (!box) return;
  setText(box, text);
  box.style.display = 'block';
}

// Hides the error box and the address offered for opening by hand.
function hideAuthNotes() {
  const box = document.getElementById('auth-error');
  if (box) {
    box.textContent = '';
    box.style.display = 'none';
  }
  const byHand = document.getElementById('auth-by-hand');
  if (byHand) byHand.style.display = 'none';
  const field = document.getElementById('auth-by-hand-url');
  if (field) field.value = '';
}

// A sign-out shows the sign-in screen as it first appeared: no error box and
// the first status line, not the last sign-in's "Completing login…"; unless
// an approved sign-in is still completing, which is said.
export function resetAuthScreen() {
  hideAuthNotes();
  setAuthStatus(isSignInRunning() ? authStatusSignedOutCompleting : authStatusIdle);
}

// "Continue In Browser" takes no click while a sign-in completes.
function blockSignInStart(blocked) {
  const button = document.getElementById('auth-submit');
  if (button) button.disabled = blocked;
}

// The shell's answer when no program took the address (no browser on this
// machine): "Failed to open {address}: {reason}". The sign-in is registered
// all the same; only the page's own refusals and the shell rule's are not
// this answer.
const launchFailureLead = 'Failed to open ';

function browserLaunchFailure(error, given) {
  if (typeof error !== 'string' || !error.startsWith(launchFailureLead)) return null;
  // The address as it was handed to the shell (parsed, as the link check
  // parses it).
  let address = String(given);
  try {
    address = new URL(address).href;
  } catch {
    // shown as the service gave it
  }
  // The shell names a long address by its start and "…".
  const named = error.slice(launchFailureLead.length);
  const after = named.startsWith(`${address}: `) ? address.length + 2 : named.indexOf('…: ') + 3;
  return { address, reason: after >= 3 ? named.slice(after) : '' };
}

// No browser could be started: the user opens the address elsewhere and
// hands the callback link to the running program; the sign-in keeps waiting.
function offerAddressByHand(address, reason) {
  showAuthError(reason ? `The browser could not be opened: ${cutFailure(reason)}` : 'The browser could not be opened.');
  const field = document.getElementById('auth-by-hand-url');
  if (field) field.value = address;
  addressCopy.reset();
  const byHand = document.getElementById('auth-by-hand');
  if (byHand) byHand.style.display = 'block';
  setAuthStatus(authStatusByHand);
}

const addressCopy = copyButton('auth-by-hand-url', 'auth-by-hand-copy');

// The Copy button beside the address offered for opening by hand.
export function copyAuthAddress() {
  return addressCopy.copy();
}

onSignOut(resetAuthScreen);

function errorText(error) {
  return typeof error === 'string' ? error : String(error);
}

// "Login failed: {error}", said once when the native side's error already
// begins with it (an exchange that another sign-in overtook).
const loginFailedLead = 'Login failed: ';
function loginFailedText(error) {
  const text = errorText(error);
  return text.startsWith(loginFailedLead) ? text : `${loginFailedLead}${text}`;
}

// At most `authStartErrorMaxChars` characters of a failure, then "...".
function cutFailure(text) {
  const chars = Array.from(text);
  return chars.length > authStartErrorMaxChars ? `${chars.slice(0, authStartErrorMaxChars).join('')}...` : text;
}

export async function startBrowserAuth() {
  if (isSignInRunning()) {
    showToast(signInBusyText, 'warn');
    return;
  }
  const button = document.getElementById('auth-submit');
  hideAuthNotes();
  button.disabled = true;
  button.textContent = 'Opening Browser…';
  setAuthStatus('Preparing secure login challenge…');
  // The approval page's address once the service has given it.
  let address = null;
  try {
    const codeVerifier = randomHex(32);
    const codeChallenge = await computeCodeChallenge(codeVerifier);
    const stateValue = randomHex(16);
    const reply = await invokeCommand('desktop_auth_start', {
      codeChallenge,
      stateValue,
      platform: desktopPlatform(),
      deviceName: desktopDeviceName(),
    });
    // A link of an earlier sign-in may have begun completing meanwhile: this
    // one is not opened, so that one sign-in runs at a time.
    if (isSignInRunning()) {
      setAuthStatus(authStatusCompleting);
      showToast(signInBusyText, 'warn');
      return;
    }
    pendingDesktopAuth = { challengeId: reply.challenge_id, state: reply.state, codeVerifier };
    setAuthStatus('Browser opened. Approve login there, then return to desktop.');
    address = reply.connect_url;
    await openServiceLink(address);
  } catch (error) {
    const launch = address === null ? null : browserLaunchFailure(error, address);
    if (launch) {
      console.warn('[QV] startBrowserAuth: no browser could be opened:', error);
      offerAddressByHand(launch.address, launch.reason);
      return;
    }
    const text = errorText(error);
    console.error('[QV] startBrowserAuth failed:', text);
    showAuthError(`Could not start browser login: ${cutFailure(text)}`);
    setAuthStatus('Login did not start. Please try again.', true);
  } finally {
    button.disabled = isSignInRunning();
    button.textContent = 'Continue In Browser';
  }
}

// A sign-in that a sign-out overtook after its code exchange ends here
// without a word: the sign-out has shown the sign-in screen, and the code it
// used cannot serve again.
function abandonSignIn() {
  console.log('[QV] Sign-in abandoned: signed out before it completed.');
}

// An exchange reply without an access token (or one that says it failed)
// is a failed sign-in: requests would otherwise go out with no credential.
function checkExchangeReply(reply) {
  if (!reply || typeof reply !== 'object' || reply.ok === false) throw 'the service did not accept the sign-in';
  if (typeof reply.access_token !== 'string' || !reply.access_token) throw 'the service gave no access token';
}

// A failed sign-in while another account's main screen shows is said there;
// the hidden sign-in screen gets back the status it had before this sign-in
// wrote to it (`statusBefore`, null when it wrote nothing).
function sayFailureOverAccount(error, statusBefore) {
  if (statusBefore !== null) setAuthStatus(statusBefore);
  const said = sentence(loginFailedText(error));
  const still = uiState.user ? `You are still signed in as ${uiState.user}.` : 'You are still signed in.';
  for (const toast of stillSignedInToasts) if (!toast.isConnected) stillSignedInToasts.delete(toast);
  stillSignedInToasts.add(showToast(`${said} ${still}`, 'error', { whole: true }));
}

// Toasts that say who is still signed in stop being true at a sign-out.
const stillSignedInToasts = new Set();
onSignOut(() => {
  for (const toast of stillSignedInToasts) toast.remove();
  stillSignedInToasts.clear();
});

export async function handleAuthCallback(link) {
  // Set once the sign-in has taken over the page's session.
  let stillSignedIn = null;
  // The pending sign-in this link's exchange took, while it runs.
  let taken = null;
  let succeeded = false;
  let statusBefore = null;
  try {
    const callback = readAuthCallback(link);
    if (!callback) return;
    const key = `${callback.challengeId}:${callback.state}:${callback.code}`;
    if (handledAuthCallbacks.has(key)) {
      console.log('[QV] Ignoring duplicate desktop auth callback');
      return;
    }
    handledAuthCallbacks.add(key);
    // One sign-in at a time: a second approval, or a link of an older
    // sign-in, starts no exchange and leaves the running one's status.
    if (isSignInRunning()) {
      console.log('[QV] Sign-in link refused: another sign-in is completing.');
      showToast(signInBusyText, 'warn');
      return;
    }
    const pending = pendingDesktopAuth;
    if (!pending) {
      if (uiState.token && uiState.refreshToken) {
        console.log('[QV] Callback received after session already established; ignoring.');
        showToast(staleSignInLinkText, 'warn');
        return;
      }
      throw new Error('No pending desktop auth session found. Start login again.');
    }
    if (pending.state !== callback.state || pending.challengeId !== callback.challengeId) {
      throw new Error('Desktop auth state mismatch. Please retry login.');
    }
    // The exchange takes the pending sign-in: another approval of it finds
    // none. A failure gives it back.
    taken = pending;
    pendingDesktopAuth = null;
    signInBegan();
    blockSignInStart(true);
    // The notes of the start (a browser that could not be opened, its
    // address) are done with once the approval has come back. Over another
    // account's main screen the sign-in screen is not written: a failure is
    // said on that screen, and a success shows the sign-in screen first.
    if (!isMainScreenShown()) {
      statusBefore = document.getElementById('auth-status')?.textContent ?? '';
      hideAuthNotes();
      setAuthStatus(authStatusCompleting);
    }
    const noSignOutSince = sameAccount();
    const reply = await invokeCommand('desktop_auth_exchange', {
      challengeId: callback.challengeId,
      code: callback.code,
      codeVerifier: taken.codeVerifier,
      platform: desktopPlatform(),
      deviceName: desktopDeviceName(),
    });
    checkExchangeReply(reply);
    // The user approved this sign-in in the browser, so it goes on; but a
    // sign-out under way (of the account in use before) ends first, or its
    // last steps would clear the new session from the page and the native
    // side after it was set. A sign-out that ended the native session while
    // the exchange ran took this credential with it: it is handed over again.
    if (isSigningOut()) {
      await noSignOutRunning();
      setAuthStatus(authStatusCompleting);
    }
    if (!noSignOutSince()) {
      await invokeCommand('save_session', { token: reply.access_token, user: reply.user?.email ?? '' });
    }
    // An account change passes through the sign-out hooks: what the page
    // holds of the account in use (replies on their way, lists, filters,
    // the tasks board's people) is let go before the new one is set, and its
    // screen gives way to this sign-in's, so that nothing on it acts for an
    // account that is gone.
    if (isAccountInUse()) {
      leaveAccount({ accountChange: true });
      hideAuthNotes();
      setAuthStatus(authStatusCompleting);
      showAuthScreen();
    }
    // From here on the sign-in is this account's work: a sign-out before it
    // completes wins, and each later step stops once one has happened.
    stillSignedIn = sameAccount();
    uiState.token = reply.access_token;
    uiState.refreshToken = typeof reply.refresh_token === 'string' ? reply.refresh_token : null;
    uiState.user = reply.user?.email ?? null;
    signInCompleted();
    console.log('[QV] desktop_auth_exchange success for user:', uiState.user || 'unknown');
    // The keyring is written in the background: the main screen never
    // waits for it, and a failure is said once the main screen shows.
    const saving = saveSignIn(stillSignedIn);
    trackEvent('desktop_signin_completed', appProps(uiState.appInfo));
    await loadAgents();
    if (!stillSignedIn()) return abandonSignIn();
    console.log('[QV] Desktop session active; agents load succeeded.');
    await enterSignedIn();
    if (!stillSignedIn()) return abandonSignIn();
    succeeded = true;
    saving.then((text) => {
      if (text && stillSignedIn()) showToast(text, 'error', { whole: true });
    });
  } catch (error) {
    if (stillSignedIn && !stillSignedIn()) return abandonSignIn();
    // Kept through failures, unless a newer sign-in has started since.
    if (taken && !pendingDesktopAuth) pendingDesktopAuth = taken;
    if (stillSignedIn === null && isAccountInUse() && isMainScreenShown()) {
      sayFailureOverAccount(error, statusBefore);
      return;
    }
    showAuthError(loginFailedText(error));
    setAuthStatus('Login failed. Please try again.', true);
  } finally {
    if (taken) {
      signInEnded({ succeeded });
      blockSignInStart(false);
    }
  }
}

const LINK_ROUTES = [
  ['quorvane://auth/callback', handleAuthCallback],
  ['quorvane://stowbay/upload', handleStowbayUploadLink],
  ['quorvane://composio/connected', handleComposioConnectedLink],
];

// Hands one application link to its handler; other links are ignored.
export function routeAppLink(link) {
  const text = String(link);
  const route = LINK_ROUTES.find(([prefix]) => text.startsWith(prefix));
  if (!route) return;
  try {
    Promise.resolve(route[1](text)).catch((error) => console.error('[QV] link handling failed:', error));
  } catch (error) {
    console.error('[QV] link handling failed:', error);
  }
}

// Every entry of a link list, one after the other without waiting.
export function routeAppLinks(payload) {
  if (!Array.isArray(payload)) return;
  for (const link of payload) routeAppLink(link);
}
