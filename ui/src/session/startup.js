// Start-up: which screen the user sees first, the stored session, and
// signing out.
import { invokeCommand } from '../core/bridge.js';
import { openGenericConfirm } from '../core/confirm.js';
import { newestOnly, sameAccount } from '../core/late-replies.js';
import {
  accountTaken,
  endStartup,
  hasStartupEnded,
  isSigningOut,
  restoreEnded,
  runSignOutHooks,
  sessionBegan,
  signOutFinished,
  signOutStarted,
} from '../core/lifecycle.js';
import { renderPanel } from '../core/panels.js';
import { isRejectedCredential } from '../core/session-renewal.js';
import { STORAGE_KEYS, storageGet, storageRemove, uiState } from '../core/state.js';
import { showToast } from '../core/toast.js';
import { appProps, trackEvent } from '../core/usage.js';
import { agentsLoadFailure, loadAgents } from '../panels/agents.js';
import { loadComposioToolkits } from '../panels/apps.js';
import { loadInboxItems } from '../panels/inbox.js';
import { refreshNotificationPermission } from '../panels/notify-prefs.js';
import {
  startDesktopNotifPolling,
  startInboxPolling,
  stopDesktopNotifPolling,
  stopInboxPolling,
} from '../panels/polls.js';
import { forgetSavedSignIn, persistSession, savedSignInRead, sayReadFailure, writeSavedSignIn } from './saved-signin.js';

export const startupWatchdogMs = 5000;
let startupWatchdog = null;
// A restore that a completed browser sign-in overtook changes nothing from
// then on.
const restores = newestOnly();

export function armStartupWatchdog() {
  startupWatchdog = setTimeout(() => {
    startupWatchdog = null;
    if (!hasStartupEnded()) {
      console.warn('[QV] Startup watchdog fired, forcing auth screen');
      showAuthScreen();
    }
  }, startupWatchdogMs);
}

// The first screen switch settles start-up: work held until then (links,
// command-line paths, watched-folder files) runs now, even while the stored
// session is still being read or tried.
export function settleStartup() {
  if (startupWatchdog !== null) clearTimeout(startupWatchdog);
  startupWatchdog = null;
  endStartup();
}

// A browser sign-in has just set the session: held work may run, and a
// restore still on its way no longer counts.
export function signInCompleted() {
  restores.drop();
  accountTaken();
  endStartup();
}

// What the page lets go of when an account ends, by a sign-out or by a
// sign-in of another account over it (`accountChange`): the poll loops, the
// credential, and all that the sign-out hooks reset.
export function leaveAccount({ accountChange = false } = {}) {
  stopInboxPolling();
  stopDesktopNotifPolling();
  uiState.inboxEventsCursor = null;
  uiState.desktopNotifCursor = null;
  uiState.token = null;
  uiState.refreshToken = null;
  uiState.user = null;
  uiState.inboxItems = [];
  // The old account's panel goes at once: a panel redrawn later fades its
  // old markup out first, and nothing of this account may show under the
  // next one.
  document.getElementById('main-content')?.replaceChildren();
  runSignOutHooks({ accountChange });
}

function setDisplay(id, value) {
  const el = document.getElementById(id);
  if (el) el.style.display = value;
}

export function showAuthScreen() {
  console.log('[QV] showAuthScreen called');
  settleStartup();
  stopInboxPolling();
  stopDesktopNotifPolling();
  setDisplay('loading', 'none');
  setDisplay('app-screen', 'none');
  setDisplay('auth-screen', 'flex');
}

// Whether the main screen is the one the user sees.
export function isMainScreenShown() {
  return document.getElementById('app-screen')?.style.display === 'block';
}

export function showAppScreen() {
  settleStartup();
  performance.mark('qv-app-screen');
  setDisplay('loading', 'none');
  setDisplay('auth-screen', 'none');
  setDisplay('app-screen', 'block');
}

// The stored session, or null. An entry an earlier version left in local
// storage is taken over once: it is removed only after the protected store
// took it.
async function readStoredSession(reading) {
  let stored = null;
  try {
    stored = await reading;
  } catch (error) {
    console.warn('[QV] The stored session could not be read:', error);
  }
  if (stored && typeof stored === 'object') {
    savedSignInRead(stored);
    return stored;
  }
  const legacy = storageGet(STORAGE_KEYS.legacyAuth);
  if (!legacy) return null;
  let parsed;
  try {
    parsed = JSON.parse(legacy);
  } catch {
    storageRemove(STORAGE_KEYS.legacyAuth);
    return null;
  }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) {
    storageRemove(STORAGE_KEYS.legacyAuth);
    return null;
  }
  // Taken over in the background: the main screen never waits for the
  // keyring.
  writeSavedSignIn(parsed).then((failure) => {
    if (failure === null) storageRemove(STORAGE_KEYS.legacyAuth);
    else console.warn('[QV] The older session entry stays until the keyring can take it:', failure);
  });
  return parsed;
}

// What a working session does right after it is known: the first loads,
// the poll loops and the main screen. A sign-out or an account change on the
// way stops it at its next step: the main screen never shows without the
// session it was entered for.
export async function enterSignedIn() {
  const sameSession = sameAccount();
  // Asked at once: the list of folders does not depend on the inbox.
  const folderList = invokeCommand('get_watched_folders', {});
  folderList.catch(() => undefined);
  try {
    await loadInboxItems();
  } catch {
    // the inbox shows its own error when opened
  }
  if (!sameSession()) return;
  startInboxPolling();
  startDesktopNotifPolling();
  let folders;
  try {
    folders = await folderList;
  } catch {
    // keeps the list it had
  }
  if (!sameSession()) return;
  if (Array.isArray(folders)) uiState.watchedFolders = folders;
  showAppScreen();
  renderPanel(uiState.panel);
  // The connected apps belong to the account: asked after every sign-in.
  loadComposioToolkits().catch(() => undefined);
  // Uploads named before there was a session are asked about now.
  sessionBegan();
}

// The restore gave the native side the stored credential while a sign-in
// overtook it: the native side gets the signed-in one back, or, when a
// sign-out has ended that sign-in too, no credential at all.
function giveBackSignedInCredential() {
  const handing = uiState.token
    ? invokeCommand('save_session', { token: uiState.token, user: uiState.user ?? '' })
    : invokeCommand('clear_session', {});
  handing.catch(() => undefined);
  return true;
}

// Restores the stored session; true when nothing more is to be done.
// `overtaken` tells when a browser sign-in completed meanwhile: from then on
// the restore stops without touching the session, the screens or the polls.
async function restoreSession(stored, overtaken) {
  const email = stored.user && typeof stored.user === 'object' ? stored.user.email : null;
  console.log('[QV] Auth parsed - email:', email || 'unknown');
  const { accessToken, refreshToken } = stored;
  if (typeof accessToken !== 'string' || !accessToken || typeof refreshToken !== 'string' || !refreshToken) {
    return false;
  }
  uiState.token = accessToken;
  uiState.refreshToken = refreshToken;
  uiState.user = typeof email === 'string' && email ? email : null;
  const userText = uiState.user ?? '';
  await invokeCommand('save_session', { token: accessToken, user: userText });
  if (overtaken()) return giveBackSignedInCredential();
  console.log('[QV] Attempting to restore session and load agents…');
  const working = await loadAgents();
  if (overtaken()) return giveBackSignedInCredential();
  if (!working) {
    const reply = await invokeCommand('desktop_auth_refresh', { refreshToken });
    if (overtaken()) return giveBackSignedInCredential();
    if (typeof reply?.access_token !== 'string' || !reply.access_token) {
      throw new Error("the service's reply holds no access token");
    }
    uiState.token = reply.access_token;
    uiState.refreshToken = reply.refresh_token;
    // Written in the background: the main screen never waits for the
    // keyring, and the entry it replaces is this account's own.
    persistSession();
    await invokeCommand('save_session', { token: reply.access_token, user: userText });
    if (overtaken()) return giveBackSignedInCredential();
    const renewedWorks = await loadAgents();
    if (overtaken()) return true;
    // A renewed credential the service refuses as well is no session: the
    // main screen never shows over it.
    if (!renewedWorks && isRejectedCredential(agentsLoadFailure())) {
      throw new Error('the renewed session was refused');
    }
  }
  accountTaken();
  console.log('[QV] ✓ Agents restored, count:', uiState.agents.length);
  trackEvent('desktop_app_opened', { ...appProps(uiState.appInfo), restored: true });
  await enterSignedIn();
  return true;
}

export async function bootstrapApp() {
  console.log('[QV] bootstrapApp starting…');
  const current = restores.take();
  const overtaken = () => !current();
  // The keyring is asked while the application information is on its way.
  const storedReading = invokeCommand('read_protected_session', {});
  // Why no session comes back (a locked keyring, none at all) is said once
  // start-up settles on the sign-in screen, so that signing in again is no
  // surprise.
  let readFailure = null;
  storedReading.catch((error) => {
    readFailure = error;
  });
  try {
    const info = await invokeCommand('get_app_info', {});
    console.log('[QV] ✓ get_app_info success:', info);
    uiState.appInfo = info;
    document.querySelector('.status-dot')?.classList.add('live');
    const status = document.getElementById('conn-status');
    if (status) status.textContent = `v${info.version} · ${info.platform}`;
  } catch (error) {
    console.warn('[QV] ✗ get_app_info failed:', error);
  }
  Promise.resolve()
    .then(refreshNotificationPermission)
    .catch(() => undefined);

  const stored = await readStoredSession(storedReading);
  if (overtaken()) return;
  if (!stored && readFailure !== null) sayReadFailure(readFailure);
  if (stored) {
    try {
      if (await restoreSession(stored, overtaken)) return;
    } catch (error) {
      if (overtaken()) return;
      console.warn('[QV] ✗ Could not restore stored auth:', error);
      // The stored session stays for the next start; this run forgets the
      // credential on both sides so nothing goes on with a session that
      // did not work.
      uiState.token = null;
      uiState.refreshToken = null;
      uiState.user = null;
      invokeCommand('clear_session', {}).catch(() => undefined);
    }
  }
  stopInboxPolling();
  stopDesktopNotifPolling();
  console.log('[QV] Showing auth screen (no stored session or load failed)');
  showAuthScreen();
}

export function startPage() {
  armStartupWatchdog();
  let run;
  try {
    run = bootstrapApp();
  } catch (error) {
    run = Promise.reject(error);
  }
  run
    .catch((error) => {
      console.error('[QV] bootstrapApp unhandled error:', error);
      showAuthScreen();
    })
    .finally(restoreEnded);
}

// The sign-out buttons (header and settings) while a sign-out runs: disabled
// and saying so, since the service's reply may take many seconds.
function showSignOutBusy(busy) {
  for (const button of document.querySelectorAll('[data-signout], [data-settings-signout]')) {
    button.disabled = busy;
    button.toggleAttribute('aria-busy', busy);
    const label = [...button.childNodes].findLast((node) => node.nodeType === Node.TEXT_NODE && node.textContent.trim());
    if (label) label.textContent = busy ? 'Signing Out…' : 'Sign Out';
  }
}

export async function handleSignOut() {
  if (isSigningOut()) return;
  showSignOutBusy(true);
  // Questions go before the service is asked, so none is answered meanwhile.
  signOutStarted();
  try {
    await signOut();
  } finally {
    signOutFinished();
    showSignOutBusy(false);
  }
}

async function signOut() {
  trackEvent('desktop_signed_out', {});
  const leaving = uiState.user;
  if (uiState.refreshToken) {
    try {
      await invokeCommand('desktop_auth_logout', { refreshToken: uiState.refreshToken });
    } catch {
      // signed out locally all the same
    }
  }
  // The keyring is not waited for (it may be locked behind a prompt, or not
  // answer); a sign-in after this one writes after this remove. When the
  // entry stays, the sign-in screen says that the next start may open the
  // account again, unless another sign-in has been completed since.
  const forgetting = forgetSavedSignIn(leaving);
  storageRemove(STORAGE_KEYS.legacyAuth);
  leaveAccount();
  const stillSignedOut = sameAccount();
  forgetting.then((text) => {
    if (text && stillSignedOut() && !uiState.token) showToast(text, 'error', { whole: true });
  });
  try {
    await invokeCommand('clear_session', {});
  } catch {
    // nothing more to clear
  }
  showAuthScreen();
}

export function confirmSignOut() {
  openGenericConfirm('Sign Out?', 'Are you sure you want to sign out?', handleSignOut);
}
