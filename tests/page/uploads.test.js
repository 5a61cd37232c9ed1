import { vi } from 'vitest';

import { CONFIRM_DIALOG } from './page-markup.js';

vi.mock('../../ui/src/core/bridge.js', () => ({
  invokeCommand: vi.fn(async () => ({ ok: true, uploaded: [] })),
  openDialog: vi.fn(),
}));

const { stowbayLinkPaths } = await import('../../ui/src/panels/uploads.js');

describe('paths of an upload link', () => {
  test.each([
    ['split at "|", commas kept inside', 'quorvane://stowbay/upload?paths=/a,b.txt|/c.txt', ['/a,b.txt', '/c.txt']],
    ['split at "," without "|"', 'quorvane://stowbay/upload?paths=/a.txt,/b.txt', ['/a.txt', '/b.txt']],
    ['no empty pieces', 'quorvane://stowbay/upload?paths=||/a.txt||/b.txt|', ['/a.txt', '/b.txt']],
    ['only separators', 'quorvane://stowbay/upload?paths=|||', []],
    ['only commas', 'quorvane://stowbay/upload?paths=,,', []],
    ['form decoding, no trimming', 'quorvane://stowbay/upload?paths=%2Fhome%2Fme%2Fmy+file%7C%2Ftmp%2F%C3%A9+', ['/home/me/my file', '/tmp/é ']],
    ['absent', 'quorvane://stowbay/upload', []],
    ['empty', 'quorvane://stowbay/upload?paths=', []],
  ])('%s', (_, link, expected) => {
    expect(stowbayLinkPaths(link)).toEqual(expected);
  });

  test('a link that does not parse throws', () => {
    expect(() => stowbayLinkPaths('not a link')).toThrow();
  });
});

describe('uploads named before this run has a session', () => {
  let page;
  beforeEach(async () => {
    vi.useFakeTimers();
    vi.resetModules();
    document.body.innerHTML = CONFIRM_DIALOG;
    page = {
      ...(await import('../../ui/src/core/lifecycle.js')),
      ...(await import('../../ui/src/core/confirm.js')),
      ...(await import('../../ui/src/panels/uploads.js')),
      ...(await import('../../ui/src/core/toast.js')),
      uiState: (await import('../../ui/src/core/state.js')).uiState,
      bridge: await import('../../ui/src/core/bridge.js'),
    };
  });

  afterEach(() => vi.useRealTimers());

  const asked = () =>
    document.getElementById('modal-confirm').classList.contains('hidden')
      ? null
      : [document.getElementById('modal-confirm-title').textContent, ...[...document.querySelectorAll('#modal-confirm-list li')].map((li) => li.textContent)];
  const toastTexts = () => [...document.querySelectorAll('#notif-container .notif-text')].map((t) => t.textContent);

  // Each way start-up can go, as the page's start-up and sign-in report it,
  // and the upload link named somewhere along it.
  const LINK = 'quorvane://stowbay/upload?paths=/a.txt|/b.txt';
  const QUESTION = ['Upload 2 files to StowBay?', '/a.txt', '/b.txt'];
  const steps = {
    named: () => page.handleStowbayUploadLink(LINK),
    restoreSetsToken: () => (page.uiState.token = 'stored-token'),
    watchdog: () => page.endStartup(),
    restoreWorks: () => page.sessionBegan(),
    restoreFails: () => {
      page.uiState.token = null;
      page.restoreEnded();
    },
    // The restore ends after a sign-in overtook it, the signed-in token set.
    overtakenRestoreEnds: () => page.restoreEnded(),
    sessionBeginsWithoutToken: () => {
      page.uiState.token = null;
      page.sessionBegan();
    },
    signInSetsToken: () => (page.uiState.token = 'signed-in-token'),
    signInShowsMain: () => page.sessionBegan(),
    signInCompletes: () => {
      page.uiState.token = 'signed-in-token';
      page.sessionBegan();
    },
    signOut: () => {
      page.uiState.token = null;
      page.runSignOutHooks();
    },
  };

  test.each([
    ['the stored session restores after the watchdog showed the sign-in screen', ['named', 'watchdog', 'restoreSetsToken', 'restoreWorks'], QUESTION, []],
    ['the restore had set its token when the watchdog fired', ['named', 'restoreSetsToken', 'watchdog', 'restoreWorks'], QUESTION, []],
    ['named after the watchdog while the restore still runs', ['watchdog', 'named', 'restoreSetsToken', 'restoreWorks'], QUESTION, []],
    ['named while a browser sign-in completes', ['watchdog', 'restoreFails', 'signInSetsToken', 'named', 'signInShowsMain'], QUESTION, []],
    ['no stored session: the user is told the files wait, and asked after signing in', ['named', 'watchdog', 'restoreFails', 'signInCompletes'], QUESTION, ['Sign in to upload 2 waiting files']],
    ['a sign-in overtakes the slow restore', ['named', 'watchdog', 'signInCompletes'], QUESTION, []],
    [
      'the overtaken restore ends while the sign-in still completes: no "Sign in to upload", and asked once it has',
      ['named', 'watchdog', 'signInSetsToken', 'overtakenRestoreEnds', 'signInShowsMain'],
      QUESTION,
      [],
    ],
    ['a session that begins without a credential releases nothing', ['named', 'watchdog', 'sessionBeginsWithoutToken'], null, []],
    ['a sign-out drops them', ['named', 'watchdog', 'signOut', 'restoreFails', 'signInCompletes'], null, []],
  ])('%s', (_, path, question, toasts) => {
    for (const step of path.slice(0, -1)) {
      steps[step]();
      expect(asked()).toBeNull();
    }
    steps[path.at(-1)]();
    expect(asked()).toEqual(question);
    expect(toastTexts()).toEqual(toasts);
  });

  test('a watched-folder file waits the same way, and is sent once the session has begun', async () => {
    page.handleWatcherFileEvent({ path: '/watched/early.txt', filename: 'early.txt' });
    page.endStartup();
    page.uiState.token = 'stored-token';
    expect(toastTexts()).toEqual([]);
    page.sessionBegan();
    expect(toastTexts()[0]).toBe('Auto-uploading early.txt…');
    expect(page.bridge.invokeCommand).toHaveBeenCalledWith('upload_to_stowbay', { paths: ['/watched/early.txt'] });
  });

  test('files flooding a watched folder while signed out are held once each and said in one toast, drawn once a frame', () => {
    page.bridge.invokeCommand.mockClear();
    page.endStartup();
    page.restoreEnded();
    const container = document.createElement('div');
    container.id = 'notif-container';
    document.body.appendChild(container);
    const drawn = new MutationObserver(() => undefined);
    drawn.observe(container, { subtree: true, childList: true, characterData: true });
    // 66,000 arrivals of 60,000 files: a file made again is announced again.
    const arrivals = 66_000;
    const files = 60_000;
    for (let i = 0; i < arrivals; i += 1) page.handleWatcherFileEvent({ path: `/watched/f${i % files}.jpg`, filename: `f${i % files}.jpg` });
    vi.advanceTimersToNextFrame();
    expect(toastTexts()).toEqual([`Sign in to upload ${files} waiting files`]);
    // The first arrival drawn at once, the others in the next frame.
    expect(drawn.takeRecords().length).toBeLessThanOrEqual(3);
    expect(page.bridge.invokeCommand).not.toHaveBeenCalled();

    steps.signInCompletes();
    expect(page.bridge.invokeCommand).toHaveBeenCalledTimes(1);
    const [[name, { paths }]] = page.bridge.invokeCommand.mock.calls;
    expect(name).toBe('upload_to_stowbay');
    expect(paths).toEqual(Array.from({ length: files }, (_, i) => `/watched/f${i}.jpg`));
    expect(toastTexts()).toContain(`Auto-uploading ${files} waiting files…`);
  });

  test('the waiting toast shows again with the whole count once it has gone, and a sign-out forgets the files', () => {
    page.bridge.invokeCommand.mockClear();
    page.endStartup();
    page.restoreEnded();
    page.handleWatcherFileEvent({ path: '/watched/a.jpg', filename: 'a.jpg' });
    vi.advanceTimersByTime(page.toastVisibleMs + page.toastFadeMs);
    expect(toastTexts()).toEqual([]);
    page.handleWatcherFileEvent({ path: '/watched/b.jpg', filename: 'b.jpg' });
    expect(toastTexts()).toEqual(['Sign in to upload 2 waiting files']);
    steps.signOut();
    steps.signInCompletes();
    expect(page.bridge.invokeCommand).not.toHaveBeenCalled();
  });

  test.each([
    ['a watched-folder file', () => page.handleWatcherFileEvent({ path: '/watched/late.txt', filename: 'late.txt' })],
    ['an upload link', () => page.handleStowbayUploadLink('quorvane://stowbay/upload?paths=/late.txt')],
  ])('%s named while a sign-out runs (the credential not yet cleared) is dropped with a warning', (_, name) => {
    page.bridge.invokeCommand.mockClear();
    steps.signInCompletes();
    page.signOutStarted();
    name();
    expect(asked()).toBeNull();
    expect(toastTexts()).toEqual(['Please sign in first to upload files']);
    expect(page.bridge.invokeCommand).not.toHaveBeenCalled();
    page.signOutFinished();
  });

  test('once start-up is over with no restore pending, a link is refused with a warning and no question', () => {
    page.endStartup();
    page.restoreEnded();
    page.handleCliUploadEvent(['/c.txt']);
    expect(asked()).toBeNull();
    expect(toastTexts()).toEqual(['Please sign in first to upload files']);
  });

  test('with a session, files named while the question is open join it; after it is answered they are asked alone', () => {
    steps.signInCompletes();
    page.handleStowbayUploadLink('quorvane://stowbay/upload?paths=/a.txt|/b.txt');
    page.handleCliUploadEvent(['/c.txt', '/a.txt']);
    expect(asked()).toEqual(['Upload 3 files to StowBay?', '/a.txt', '/b.txt', '/c.txt']);
    vi.advanceTimersByTime(page.confirmArmDelayMs);
    page.executeConfirmAction();
    expect(page.bridge.invokeCommand).toHaveBeenLastCalledWith('upload_to_stowbay', { paths: ['/a.txt', '/b.txt', '/c.txt'] });
    page.handleCliUploadEvent(['/e.txt']);
    page.closeModal('modal-confirm');
    page.handleCliUploadEvent(['/d.txt']);
    expect(asked()).toEqual(['Upload 1 file to StowBay?', '/d.txt']);
  });
});
