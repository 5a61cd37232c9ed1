// The page's one rule for late replies. Each list (agents, notes, inbox,
// files, apps, tasks, comments, a poll loop, rows drawn in parts…) has a
// `newestOnly()` guard; every request of the list takes a ticket, and its
// reply is used only while that ticket is current: no newer request of the
// same list was made since, and no sign-out happened since. Every sign-out
// makes every ticket taken before it stale, here in one place
// (`forgetEarlierAccount`, run first by the sign-out hooks).
let account = 0;

// A ticket is a function: true while its reply may still be used.
export function newestOnly() {
  let newest = 0;
  return {
    take() {
      const mine = ++newest;
      const asked = account;
      return () => mine === newest && asked === account;
    },
    // Makes every ticket of this list stale without a new request.
    drop() {
      newest += 1;
    },
  };
}

// For work of the account that no newer request replaces (a save, a clear):
// current until the next sign-out.
export function sameAccount() {
  const asked = account;
  return () => asked === account;
}

export function forgetEarlierAccount() {
  account += 1;
}
