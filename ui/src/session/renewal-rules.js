// How the session's renewal (core/session-renewal.js) keeps and ends a
// session: a renewed session is stored like a signed-in one, and one whose
// credential the service keeps refusing ends as a sign-out does, saying why.
import { setSessionRules } from '../core/session-renewal.js';
import { showToast } from '../core/toast.js';
import { handleSignOut, persistSession } from './startup.js';

export function installSessionRules() {
  setSessionRules({
    keep: () => {
      persistSession();
    },
    end: (reason) => {
      showToast(`Your session has expired and could not be renewed (${reason}). Please sign in again.`, 'error');
      handleSignOut();
    },
  });
}
