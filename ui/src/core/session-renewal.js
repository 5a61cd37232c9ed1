// What a list does when the service rejects the session's credential: the
// session is renewed once with its refresh token and the request made again;
// when the renewal fails, or the renewed credential is rejected too, the
// session ends the way a sign-out ends it, so that the page never looks
// signed in with a credential the service refuses.
//
// What keeping a renewed session and ending a rejected one take (the
// protected store, the sign-out) belongs to the session's own modules; they
// are handed in once by `setSessionRules`, since those modules load the
// lists that use this one.
import { invokeCommand } from './bridge.js';
import { sameAccount } from './late-replies.js';
import { isAccountInUse, isSigningOut, onSignOut } from './lifecycle.js';
import { failureText } from './markup.js';
import { uiState } from './state.js';

let rules = { keep: () => undefined, end: () => undefined };

// `keep()` stores the renewed session; `end(reason)` signs out and says why.
export function setSessionRules({ keep, end }) {
  rules = { keep, end };
}

// The failures that say the service refused the credential itself (or that
// the native side holds none): a 401, bare or with the reply's start.
export function isRejectedCredential(error) {
  const text = error === null || error === undefined ? '' : String(error);
  return (
    text === 'API error: HTTP 401' ||
    text.startsWith('API error: HTTP 401 (') ||
    text === 'not_authenticated' ||
    text === 'Not authenticated'
  );
}

// The renewal on its way, and the credential it replaces: lists rejected at
// the same moment share one refresh (a second refresh with the same refresh
// token could find it already spent).
let renewing = null;
// The newest renewal's credential and the one it replaced: a list refused
// with the older one while it ran is asked again with the newer.
let lastRenewal = null;
onSignOut(() => {
  renewing = null;
  lastRenewal = null;
});

async function renew() {
  const current = sameAccount();
  const refreshToken = uiState.refreshToken;
  let reply;
  try {
    if (!refreshToken) throw new Error('no refresh token is kept for this session');
    reply = await invokeCommand('desktop_auth_refresh', { refreshToken });
    if (typeof reply?.access_token !== 'string' || !reply.access_token) {
      throw new Error("the service's reply holds no access token");
    }
  } catch (error) {
    if (current() && uiState.refreshToken === refreshToken) endRejectedSession(error);
    return false;
  }
  // A sign-out or another sign-in since: that session is not this one's.
  if (!current() || uiState.refreshToken !== refreshToken) return false;
  lastRenewal = { from: uiState.token, to: reply.access_token };
  uiState.token = reply.access_token;
  if (typeof reply.refresh_token === 'string' && reply.refresh_token) uiState.refreshToken = reply.refresh_token;
  rules.keep();
  return true;
}

// Resolves true once a renewal of `sentWith` is the session's credential. A
// credential that changed otherwise (another sign-in) is not this request's
// session: nothing is renewed for it.
function renewSession(sentWith) {
  if (uiState.token !== sentWith) {
    return Promise.resolve(lastRenewal?.from === sentWith && lastRenewal.to === uiState.token);
  }
  if (renewing?.from === sentWith) return renewing.promise;
  const promise = renew().finally(() => {
    if (renewing?.promise === promise) renewing = null;
  });
  renewing = { from: sentWith, promise };
  return promise;
}

// Ends a session whose credential was refused, once: the sign-out that
// follows is under way for any later refusal.
function endRejectedSession(reason) {
  if (isSigningOut() || !isAccountInUse()) return;
  rules.end(failureText(reason));
}

// Runs `request` (a function giving the command's promise); when the
// service refuses the credential of a signed-in session, renews it and runs
// the request once more. Rejects with the request's own error otherwise. A
// request made while no account was in use (a restore still trying its
// stored session, which has its own refresh) is left as it answered.
export async function withSessionRenewal(request) {
  const sentWith = uiState.token;
  const inUse = isAccountInUse();
  const current = sameAccount();
  try {
    return await request();
  } catch (error) {
    if (!isRejectedCredential(error) || !sentWith || !inUse || !current() || !isAccountInUse()) throw error;
    if (!(await renewSession(sentWith)) || !current()) throw error;
  }
  try {
    return await request();
  } catch (error) {
    if (isRejectedCredential(error) && current()) endRejectedSession(error);
    throw error;
  }
}
