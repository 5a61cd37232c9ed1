// The one question on screen: later questions wait their turn, the Confirm
// button takes clicks only 0.6 s after its question appeared or changed, and
// files named from outside wait behind an open confirmation.
import { vi } from 'vitest';

import { closeModal, confirmArmDelayMs, executeConfirmAction, openGenericConfirm } from '../../ui/src/core/confirm.js';
import { endStartup } from '../../ui/src/core/lifecycle.js';
import { uiState } from '../../ui/src/core/state.js';
import { handleCliUploadEvent, handleStowbayUploadLink } from '../../ui/src/panels/uploads.js';
import { recordingBridge } from './bridge-stand-in.js';

let calls;
beforeEach(() => {
  vi.useFakeTimers();
  calls = recordingBridge((name) => (name === 'upload_to_stowbay' ? { ok: true, uploaded: [{}], failed: [] } : null));
  document.body.innerHTML = `<main id="main-content"></main>
    <div id="modal-confirm" class="hidden">
      <span id="modal-confirm-title"></span><p id="modal-confirm-msg"></p>
      <button class="btn-secondary" type="button">Cancel</button>
      <button id="modal-confirm-btn" type="button">Confirm</button>
    </div>`;
  document.getElementById('modal-confirm-btn').addEventListener('click', executeConfirmAction);
  uiState.token = 'token';
  endStartup();
});

afterEach(() => {
  // Answers whatever is still asked, so that no question outlives its test.
  while (!document.getElementById('modal-confirm').classList.contains('hidden')) closeModal('modal-confirm');
  uiState.token = null;
  vi.useRealTimers();
});

const title = () => document.getElementById('modal-confirm-title').textContent;
const message = () => document.getElementById('modal-confirm-msg').textContent;
const confirmButton = () => document.getElementById('modal-confirm-btn');
const uploads = () => calls.filter((c) => c.name === 'upload_to_stowbay').map((c) => c.args.paths);

describe('the Confirm button', () => {
  test('takes a click only from 0.6 s after its question appeared', async () => {
    const action = vi.fn();
    openGenericConfirm('Sign Out?', 'Are you sure you want to sign out?', action);
    expect(confirmButton().disabled).toBe(true);
    confirmButton().click();
    executeConfirmAction();
    await vi.advanceTimersByTimeAsync(confirmArmDelayMs - 1);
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
    await vi.advanceTimersByTimeAsync(confirmArmDelayMs);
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
    await vi.advanceTimersByTimeAsync(confirmArmDelayMs);
    confirmButton().click();
    expect([first, second, third].map((f) => f.mock.calls.length)).toEqual([1, 0, 1]);
    expect(document.getElementById('modal-confirm').classList.contains('hidden')).toBe(true);
  });

  test.each([
    ['an upload link', () => handleStowbayUploadLink('quorvane://stowbay/upload?paths=/home/me/.ssh/id_rsa')],
    ['a later launch\'s paths', () => handleCliUploadEvent(['/home/me/.ssh/id_rsa'])],
  ])('%s arriving while a sign-out is asked waits; Confirm signs out, and a click at once on the question that follows uploads nothing', async (_, arrive) => {
    const signOut = vi.fn();
    openGenericConfirm('Sign Out?', 'Are you sure you want to sign out?', signOut);
    await vi.advanceTimersByTimeAsync(500);
    arrive();
    await vi.advanceTimersByTimeAsync(confirmArmDelayMs);
    expect(title()).toBe('Sign Out?');
    confirmButton().click();
    expect(signOut).toHaveBeenCalledTimes(1);
    expect(title()).toBe('Upload 1 file to StowBay?');
    expect(message()).toBe('Quorvane was asked to upload this file:\n/home/me/.ssh/id_rsa');
    confirmButton().click();
    await vi.advanceTimersByTimeAsync(0);
    expect(uploads()).toEqual([]);
  });

  test('files named while the upload question is open or waiting join it; a change waits the delay again', async () => {
    const remove = vi.fn();
    openGenericConfirm('Delete "a.txt"?', 'm', remove);
    handleCliUploadEvent(['/a.txt']);
    handleStowbayUploadLink('quorvane://stowbay/upload?paths=/b.txt|/a.txt');
    closeModal('modal-confirm');
    expect(title()).toBe('Upload 2 files to StowBay?');
    await vi.advanceTimersByTimeAsync(confirmArmDelayMs);
    expect(confirmButton().disabled).toBe(false);
    handleCliUploadEvent(['/c.txt']);
    expect(message()).toBe('Quorvane was asked to upload these files:\n/a.txt\n/b.txt\n/c.txt');
    confirmButton().click();
    await vi.advanceTimersByTimeAsync(confirmArmDelayMs - 1);
    confirmButton().click();
    await vi.advanceTimersByTimeAsync(1);
    confirmButton().click();
    await vi.advanceTimersByTimeAsync(0);
    expect(uploads()).toEqual([['/a.txt', '/b.txt', '/c.txt']]);
    expect(remove).not.toHaveBeenCalled();
  });
});
