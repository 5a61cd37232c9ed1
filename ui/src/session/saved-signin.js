// The sign-in kept between runs in the protected session store (the system
// keyring): reading its failure, writing it, removing it, and telling the
// user in words whenever the keyring could not follow the account in use,
// since an entry left behind opens that account again at the next start.
//
// The native side runs keyring operations one at a time in the order they
// were issued, each with a time limit, so none of these is awaited by a
// screen: a write issued before a later remove is done before it.
import { invokeCommand } from '../core/bridge.js';
import { setText } from '../core/markup.js';
import { uiState } from '../core/state.js';
import { showToast } from '../core/toast.js';

// How the native side says that there is no Secret Service at all. Its
// raw D-Bus wording is never shown: nothing was ever saved on such a system.
const noKeyringLead = 'Secure session storage is not available: this system has no keyring';
export const noKeyringNote = 'This system has no keyring, so your sign-in lasts until the app closes.';

let noKeyringSaid = false;
// The e-mail of the account whose sign-in the keyring is known to hold: set
// by a read or a write that worked, cleared by a remove that worked, null
// when nothing or an unknown account is held.
let savedEmail = null;

export function isNoKeyring(error) {
  return String(error).startsWith(noKeyringLead);
}

// A quiet note on the sign-in screen, said once per run: no toast at every
// start for a keyring that this system never had.
function noteNoKeyring() {
  noKeyringSaid = true;
  const note = document.getElementById('auth-note');
  if (!note) return;
  setText(note, noKeyringNote);
  note.hidden = false;
}

// What a failed write says when the keyring went away during the run: the
// same words once, where the user looks.
function noKeyringOnce() {
  if (noKeyringSaid) return null;
  noKeyringSaid = true;
  return noKeyringNote;
}

// Ends a failure text with a full stop, so that a sentence can follow it.
export function sentence(text) {
  const plain = String(text).trim();
  return /[.!?…]$/.test(plain) ? plain : `${plain}.`;
}

function nextStartMayOpen(email) {
  return email
    ? `The next start may sign you in as ${email} again.`
    : 'The next start may sign you in to the earlier account again.';
}

// A stored session that was read: its account is the one the keyring holds.
export function savedSignInRead(stored) {
  const email = stored?.user && typeof stored.user === 'object' ? stored.user.email : null;
  savedEmail = typeof email === 'string' && email ? email : null;
}

// Why start-up found no stored session: a locked or silent keyring in a
// toast, so that signing in again is no surprise; a missing one in the note.
export function sayReadFailure(error) {
  if (isNoKeyring(error)) noteNoKeyring();
  else showToast(`Your saved sign-in could not be read: ${error}`, 'error', { whole: true });
}

// Writes `session` in place of what is stored; null when it was written,
// else the failure.
export async function writeSavedSignIn(session) {
  try {
    await invokeCommand('write_protected_session', { session });
    const email = session?.user?.email;
    savedEmail = typeof email === 'string' && email ? email : null;
    return null;
  } catch (error) {
    console.warn('[QV] The session could not be stored; it lasts until the app closes:', error);
    return String(error);
  }
}

// Removes the stored session; null when it is gone, else the failure.
async function removeSavedSignIn() {
  try {
    await invokeCommand('remove_protected_session', {});
    savedEmail = null;
    return null;
  } catch (error) {
    console.warn('[QV] The stored session could not be removed:', error);
    return String(error);
  }
}

// Writes the session the page holds when both tokens are known, and says
// nothing: the restore's renewed tokens, of the account already stored.
export function persistSession() {
  if (!uiState.token || !uiState.refreshToken) return Promise.resolve(null);
  return writeSavedSignIn({
    accessToken: uiState.token,
    refreshToken: uiState.refreshToken,
    user: { email: uiState.user ?? null },
  });
}

// After a browser sign-in: the keyring takes this account in place of any
// earlier one. A sign-in the service gave no refresh token cannot be
// restored, so nothing is written, but the earlier entry goes all the same.
// When the write fails the earlier entry is removed, so that the next start
// does not open another account. `sameAccount` tells whether the sign-in
// is still the account in use: a remove after it ended could take a later
// account's entry. Resolves to what the user must be told, or null.
export async function saveSignIn(sameAccount) {
  const earlier = savedEmail;
  if (!uiState.refreshToken) {
    const failure = await removeSavedSignIn();
    if (failure === null || isNoKeyring(failure)) return null;
    return `Your earlier saved sign-in could not be removed: ${sentence(failure)} ${nextStartMayOpen(earlier)}`;
  }
  const failure = await persistSession();
  if (failure === null) return null;
  if (isNoKeyring(failure)) return noKeyringOnce();
  const lasts = `Your sign-in could not be saved: ${sentence(failure)} It lasts until the app closes.`;
  if (!sameAccount()) return lasts;
  const removal = await removeSavedSignIn();
  if (removal === null || isNoKeyring(removal)) return lasts;
  return `${lasts} The earlier saved sign-in could not be removed either: ${nextStartMayOpen(earlier)}`;
}

// At sign-out: the stored session goes. Resolves to what the user must be
// told when it stays, or null. `leaving` is the e-mail of the account that
// signs out, named when the keyring's own account is not known.
export async function forgetSavedSignIn(leaving) {
  const earlier = savedEmail ?? leaving;
  const failure = await removeSavedSignIn();
  if (failure === null || isNoKeyring(failure)) return null;
  return `Your saved sign-in could not be removed: ${sentence(failure)} ${nextStartMayOpen(earlier)}`;
}
