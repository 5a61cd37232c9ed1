// The one question on screen: later questions wait their turn, the Confirm
// button takes clicks only 0.6 s after its question appeared or changed, the
// question holds the page while it shows, belongs to the account that asked
// it, and shows what Confirm would send, cut to what fits.
import { vi } from 'vitest';

import {
  closeModal,
  executeConfirmAction,
  installQuestionListeners,
  openGenericConfirm,
} from '../../ui/src/core/confirm.js';
import { endStartup, restoreEnded, runSignOutHooks, sessionBegan } from '../../ui/src/core/lifecycle.js';
import { cutMiddle } from '../../ui/src/core/markup.js';
import { uiState } from '../../ui/src/core/state.js';
import { handleCliUploadEvent, handleStowbayUploadLink } from '../../ui/src/panels/uploads.js';
import { confirmSignOut, handleSignOut } from '../../ui/src/session/startup.js';
import { deferred, recordingBridge } from './bridge-stand-in.js';
import { CONFIRM_DIALOG } from './page-markup.js';

let calls;
let logout;
installQuestionListeners();
beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  logout = deferred();
  calls = recordingBridge((name) => {
    if (name === 'upload_to_stowbay') return { ok: true, uploaded: [{}], failed: [] };
    if (name === 'desktop_auth_logout') return logout.promise;
    return null;
  });
  document.body.innerHTML = `<div id="auth-screen"><button id="auth-submit" type="button">Continue In Browser</button></div>
    <div id="app-screen"><main id="main-content"></main><button id="behind" type="button">Behind</button></div>
    ${CONFIRM_DIALOG}`;
  document.getElementById('modal-confirm-btn').addEventListener('click', executeConfirmAction);
  document.getElementById('modal-confirm-cancel').addEventListener('click', () => closeModal('modal-confirm'));
  uiState.token = 'token';
  uiState.refreshToken = 'refresh';
  endStartup();
  restoreEnded();
  sessionBegan();
});

afterEach(async () => {
  logout.resolve(null);
  await vi.advanceTimersByTimeAsync(0);
  // Whatever is still asked goes with the account, so no question outlives
  // its test.
  runSignOutHooks();
  uiState.token = null;
  uiState.refreshToken = null;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const modal = () => document.getElementById('modal-confirm');
const asking = () => !modal().classList.contains('hidden');
const title = () => document.getElementById('modal-confirm-title').textContent;
const message = () => document.getElementById('modal-confirm-msg').textContent;
const rows = () => [...document.querySelectorAll('#modal-confirm-list li')].map((li) => li.textContent);
const note = () => {
  const element = document.getElementById('modal-confirm-note');
  return element.hidden ? null : element.textContent;
};
const confirmButton = () => document.getElementById('modal-confirm-btn');
const uploads = () => calls.filter((c) => c.name === 'upload_to_stowbay').map((c) => c.args.paths);
const toasts = () => [...document.querySelectorAll('.notif')].map((t) => t.textContent);
const press = (key, options = {}) => {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...options });
  (document.activeElement ?? document.body).dispatchEvent(event);
  return event;
};

describe('the Confirm button', () => {
  test('takes a click only from 0.6 s after its question appeared', async () => {
    const action = vi.fn();
    openGenericConfirm('Sign Out?', 'Are you sure you want to sign out?', action);
    expect(confirmButton().disabled).toBe(true);
    confirmButton().click();
    executeConfirmAction();
    await vi.advanceTimersByTimeAsync(599);
    confirmButton().click();
    expect(action).not.toHaveBeenCalled();
    expect(title()).toBe('Sign Out?');
    await vi.advanceTimersByTimeAsync(1);
    expect(confirmButton().disabled).toBe(false);
    confirmButton().click();
    confirmButton().click();
    expect(action).toHaveBeenCalledTimes(1);
  });
});

describe('questions asked while one is open', () => {
  test('wait their turn in order; each waits the delay again when it appears', async () => {
    const first = vi.fn();
    const second = vi.fn();
    const third = vi.fn();
    openGenericConfirm('Delete "a.txt"?', 'm1', first);
    openGenericConfirm('Disconnect Gmail', 'm2', second);
    openGenericConfirm('Clear tasks?', 'm3', third);
    await vi.advanceTimersByTimeAsync(600);
    expect(title()).toBe('Delete "a.txt"?');
    confirmButton().click();
    expect(first).toHaveBeenCalledTimes(1);
    expect(title()).toBe('Disconnect Gmail');
    expect(confirmButton().disabled).toBe(true);
    confirmButton().click();
    expect(second).not.toHaveBeenCalled();
    // Cancel dismisses it; the next one follows.
    closeModal('modal-confirm');
    expect(title()).toBe('Clear tasks?');
    await vi.advanceTimersByTimeAsync(600);
    confirmButton().click();
    expect([first, second, third].map((f) => f.mock.calls.length)).toEqual([1, 0, 1]);
    expect(asking()).toBe(false);
  });

  test('a question the confirmed action asks at once waits behind those already waiting', async () => {
    const order = [];
    openGenericConfirm('First?', 'm', () => openGenericConfirm('Asked by the first', 'm', () => order.push('asked')));
    openGenericConfirm('Second?', 'm', () => order.push('second'));
    await vi.advanceTimersByTimeAsync(600);
    confirmButton().click();
    expect(title()).toBe('Second?');
    await vi.advanceTimersByTimeAsync(600);
    confirmButton().click();
    expect(title()).toBe('Asked by the first');
  });

  test('files named while the upload question is open or waiting join it; a change waits the delay again', async () => {
    const remove = vi.fn();
    openGenericConfirm('Delete "a.txt"?', 'm', remove);
    handleCliUploadEvent(['/a.txt']);
    handleStowbayUploadLink('quorvane://stowbay/upload?paths=/b.txt|/a.txt');
    closeModal('modal-confirm');
    expect(title()).toBe('Upload 2 files to StowBay?');
    await vi.advanceTimersByTimeAsync(600);
    expect(confirmButton().disabled).toBe(false);
    handleCliUploadEvent(['/c.txt']);
    expect([message(), ...rows()]).toEqual(['Quorvane was asked to upload these files:', '/a.txt', '/b.txt', '/c.txt']);
    confirmButton().click();
    await vi.advanceTimersByTimeAsync(599);
    confirmButton().click();
    await vi.advanceTimersByTimeAsync(1);
    confirmButton().click();
    await vi.advanceTimersByTimeAsync(0);
    expect(uploads()).toEqual([['/a.txt', '/b.txt', '/c.txt']]);
    expect(remove).not.toHaveBeenCalled();
  });
});

describe('a question holds the page while it shows', () => {
  test('everything else is inert, even what is added meanwhile; the focus starts on Cancel and goes back after', () => {
    const behind = document.getElementById('behind');
    behind.focus();
    openGenericConfirm('Reboot "Ada"?', 'm', () => {});
    const others = () => [...document.body.children].filter((element) => element !== modal());
    expect(others().every((element) => element.hasAttribute('inert'))).toBe(true);
    expect(modal().hasAttribute('inert')).toBe(false);
    expect(document.activeElement.id).toBe('modal-confirm-cancel');
    const late = document.createElement('div');
    document.body.append(late);
    return Promise.resolve().then(() => {
      expect(late.hasAttribute('inert')).toBe(true);
      closeModal('modal-confirm');
      expect(others().some((element) => element.hasAttribute('inert'))).toBe(false);
      expect(document.activeElement).toBe(behind);
    });
  });

  test('a focus that lands outside the dialog is brought back into it', () => {
    openGenericConfirm('Reboot "Ada"?', 'm', () => {});
    // (jsdom lets an inert element take the focus; the window does not.)
    document.getElementById('auth-submit').focus();
    expect(modal().contains(document.activeElement)).toBe(true);
  });

  test("Tab goes round the dialog's controls; no key reaches the page's own shortcuts; Escape cancels", async () => {
    const shortcut = vi.fn();
    document.addEventListener('keydown', shortcut);
    const action = vi.fn();
    openGenericConfirm('Sign Out?', 'm', action);
    const focusedAfter = (key, options) => {
      press(key, options);
      return document.activeElement.id;
    };
    // Confirm takes no focus while it takes no click.
    expect([focusedAfter('Tab'), focusedAfter('Tab'), focusedAfter('Tab')]).toEqual([
      'modal-confirm-close',
      'modal-confirm-cancel',
      'modal-confirm-close',
    ]);
    await vi.advanceTimersByTimeAsync(600);
    expect([focusedAfter('Tab'), focusedAfter('Tab'), focusedAfter('Tab', { shiftKey: true })]).toEqual([
      'modal-confirm-cancel',
      'modal-confirm-btn',
      'modal-confirm-cancel',
    ]);
    for (const [key, options] of [['1', { ctrlKey: true }], ['C', { ctrlKey: true, shiftKey: true }], ['Enter', {}]]) press(key, options);
    expect(shortcut).not.toHaveBeenCalled();
    expect(press('Escape').defaultPrevented).toBe(true);
    expect(asking()).toBe(false);
    expect(action).not.toHaveBeenCalled();
    press('1', { ctrlKey: true });
    expect(shortcut).toHaveBeenCalledTimes(1);
    document.removeEventListener('keydown', shortcut);
  });
});

describe('questions belong to the account', () => {
  test.each([
    ['an upload link', () => handleStowbayUploadLink('quorvane://stowbay/upload?paths=/home/me/.ssh/id_rsa')],
    ["a later launch's paths", () => handleCliUploadEvent(['/home/me/.ssh/id_rsa'])],
  ])(
    '%s waiting behind "Sign Out?" is dismissed by the sign-out it confirms, and no later sign-in brings it back',
    async (_, arrive) => {
      confirmSignOut();
      await vi.advanceTimersByTimeAsync(500);
      arrive();
      await vi.advanceTimersByTimeAsync(600);
      expect(title()).toBe('Sign Out?');
      confirmButton().click();
      // The service is still asked to end the session: no question shows.
      expect(asking()).toBe(false);
      await vi.advanceTimersByTimeAsync(0);
      expect(asking()).toBe(false);
      expect(calls.some((c) => c.name === 'desktop_auth_logout')).toBe(true);
      // One asked meanwhile does not outlive the sign-out either.
      openGenericConfirm('Disconnect Gmail', 'm', () => {});
      expect(asking()).toBe(false);
      logout.resolve(null);
      await vi.advanceTimersByTimeAsync(0);
      expect(uiState.token).toBeNull();
      expect(asking()).toBe(false);

      uiState.token = 'second-account';
      sessionBegan();
      await vi.advanceTimersByTimeAsync(600);
      expect(asking()).toBe(false);
      confirmButton().click();
      await vi.advanceTimersByTimeAsync(0);
      expect(uploads()).toEqual([]);
    },
  );

  test("an account change, which runs the sign-out's steps without a sign-out, dismisses them too", () => {
    openGenericConfirm('Reboot "Ada"?', 'm', () => {});
    handleCliUploadEvent(['/home/me/.ssh/id_rsa']);
    runSignOutHooks();
    expect(asking()).toBe(false);
    closeModal('modal-confirm');
    expect(asking()).toBe(false);
  });

  test('a sign-out from the header dismisses the open question and the waiting ones at once', async () => {
    openGenericConfirm('Reboot "Ada"?', 'm', () => {});
    handleCliUploadEvent(['/home/me/.ssh/id_rsa']);
    const signingOut = handleSignOut();
    expect(asking()).toBe(false);
    expect([...document.body.children].some((element) => element.hasAttribute('inert'))).toBe(false);
    logout.resolve(null);
    await signingOut;
    expect(asking()).toBe(false);
  });
});

describe('what a question shows', () => {
  test.each([
    ['short text stays', 'Reboot "Ada"?', 80, 'Reboot "Ada"?'],
    ['a long text keeps its start and end around "…"', `Reboot "${'x'.repeat(200)}"?`, 12, 'Reboot "…x"?'],
    ['cut on code points, never inside a pair', '😀'.repeat(20), 7, '😀😀😀😀…😀😀'],
    ['exactly the limit stays', '😀'.repeat(5), 5, '😀😀😀😀😀'],
  ])('%s', (_, text, max, cut) => {
    expect(cutMiddle(text, max)).toBe(cut);
    expect(Array.from(cutMiddle(text, max)).length).toBeLessThanOrEqual(max);
  });

  test('a 2 MB name is cut in the title and the message before it is drawn', () => {
    const name = 'N'.repeat(2 * 1024 * 1024);
    openGenericConfirm(`Disconnect ${name}`, `Are you sure you want to disconnect ${name}? Your agents will lose access to it.`, () => {});
    expect(title().length).toBeLessThanOrEqual(80);
    expect(title()).toMatch(/^Disconnect N+…N+$/);
    expect(message().length).toBeLessThanOrEqual(2000);
    expect(message()).toMatch(/…N+\? Your agents will lose access to it\.$/);
  });

  test('direction controls in a title are shown as marks', () => {
    openGenericConfirm('Reboot "evil\u202Etxt.exe"?', 'm', () => {});
    expect(title()).toBe('Reboot "evil⟪U+202E⟫txt.exe"?');
  });
});

describe('an upload question lists what Confirm sends', () => {
  test.each([
    [
      'a name with line breaks is left out of the list and the upload, and the question says so',
      ['/home/me/holiday.jpg', '\n'.repeat(60), '/home/me/.ssh/id_rsa'],
      ['/home/me/holiday.jpg', '/home/me/.ssh/id_rsa'],
      '1 name with control characters left out',
    ],
    [
      'every control character counts, a tab, an escape, a C1 control and a line separator among them',
      ['/a.txt', '/b\t.txt', '/c\u001b[2J.txt', '/d\u0085.txt', '/e\u2028.txt', '/f\u007f.txt'],
      ['/a.txt'],
      '5 names with control characters left out',
    ],
    ['a name with nothing to see is left out as blank', ['/a.txt', '   ', '\u200b\u2060'], ['/a.txt'], '2 blank names left out'],
    ['both kinds', ['/a.txt', 'x\ny', ' '], ['/a.txt'], '1 name with control characters and 1 blank name left out'],
    ['so is one of braille blanks or Hangul fillers', ['/a.txt', '/home/me/\u2800', '\u3164', '/x/\u115f\u1160\uffa0', '/b\u2800.txt'], ['/a.txt', '/b\u2800.txt'], '3 blank names left out'],
    [
      'so is a file whose own name has nothing to see, or none, whatever its folder shows',
      ['/a.txt', '/home/me/\u200b', '/home/me/ \u2060', '/home/me/', '/\u200b/b.txt'],
      ['/a.txt', '/\u200b/b.txt'],
      '3 blank names left out',
    ],
    ['names with spaces and direction marks stay', ['/a b.txt', '/evil\u202Etxt.exe'], ['/a b.txt', '/evil\u202Etxt.exe'], null],
  ])('%s', async (_, named, sent, said) => {
    handleCliUploadEvent(named);
    const n = sent.length;
    expect(title()).toBe(`Upload ${n} file${n === 1 ? '' : 's'} to StowBay?`);
    expect(rows()).toEqual(sent.map((path) => path.replace('\u202E', '⟪U+202E⟫')));
    expect(rows().every((row) => row.trim() !== '' && !row.includes('\n'))).toBe(true);
    expect(note()).toBe(said);
    await vi.advanceTimersByTimeAsync(600);
    confirmButton().click();
    await vi.advanceTimersByTimeAsync(0);
    expect(uploads()).toEqual([sent]);
  });

  test('the same holds for a link, and for names that join an open question', async () => {
    handleStowbayUploadLink(`quorvane://stowbay/upload?paths=${encodeURIComponent('/home/me/holiday.jpg|\r\n|/home/me/b.txt')}`);
    handleCliUploadEvent(['/home/me/c\n.txt', '/home/me/d.txt']);
    expect(title()).toBe('Upload 3 files to StowBay?');
    expect(rows()).toEqual(['/home/me/holiday.jpg', '/home/me/b.txt', '/home/me/d.txt']);
    expect(note()).toBe('2 names with control characters left out');
  });

  // The list shows at most 500 files; the rest are counted on one row.
  // Confirm sends every file named, shown or not.
  test.each([
    [500, 500, null],
    [501, 500, 'and 1 more'],
    [1200, 500, 'and 700 more'],
  ])('%i names show %i rows, then %s', async (named, shown, more) => {
    const paths = Array.from({ length: named }, (_, i) => `/home/me/file-${i}.txt`);
    handleCliUploadEvent(paths);
    expect(title()).toBe(`Upload ${named} files to StowBay?`);
    const fileRows = [...document.querySelectorAll('#modal-confirm-list li.qv-confirm-file')].map((li) => li.textContent);
    expect(fileRows).toEqual(paths.slice(0, shown));
    expect(rows()).toEqual(more ? [...fileRows, more] : fileRows);
    await vi.advanceTimersByTimeAsync(600);
    confirmButton().click();
    await vi.advanceTimersByTimeAsync(0);
    expect(uploads()).toEqual([paths]);
  });

  test('each row keeps the file name whole beside its folder; a very long one is cut, not drawn whole', () => {
    handleCliUploadEvent([`/home/${'d'.repeat(1_000_000)}/report.pdf`]);
    const row = document.querySelector('#modal-confirm-list li');
    expect(row.querySelector('.qv-confirm-file-name').textContent).toBe('report.pdf');
    expect(row.querySelector('.qv-confirm-file-folder').textContent).toMatch(/^\/home\/d+…d+\/$/);
    expect(row.textContent.length).toBeLessThan(600);
  });

  test('when every name is left out there is no question, and a toast says why', () => {
    handleStowbayUploadLink(`quorvane://stowbay/upload?paths=${encodeURIComponent('a\nb|\t')}`);
    expect(asking()).toBe(false);
    expect(toasts()).toEqual(['⚠Nothing to upload: 2 names with control characters left out']);
  });
});
