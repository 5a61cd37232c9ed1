// How the session's renewal (core/session-renewal.js) keeps and ends a
// session: a renewed session is stored like a signed-in one, and one whose
// credential the service keeps refusing ends as a sign-out does, saying why.
import { setSessionRules } from '../core/session-renewal.js';
import { showToast } from '../core/toast.js';
import { persistSession } from './saved-signin.js';
import { handleSignOut } from './startup.js';

export function installSessionRules() {
  setSessionRules({
    keep: () => {
      persistSession();
    },
    end: (reason) => {
      // The request comes first: a long reason is what a toast's last line cuts.
      showToast(`Your session has expired; please sign in again. It could not be renewed: ${reason}`, 'error');
      handleSignOut();
    },
  });
}
