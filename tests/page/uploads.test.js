import { vi } from 'vitest';

vi.mock('../../ui/src/core/bridge.js', () => ({
  invokeCommand: vi.fn(async () => ({ ok: true, uploaded: [] })),
  openDialog: vi.fn(),
}));

const { invokeCommand } = await import('../../ui/src/core/bridge.js');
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

describe('links that arrive before start-up has settled', () => {
  beforeEach(() => {
    document.body.innerHTML = `<div id="modal-confirm" class="hidden"><span id="modal-confirm-title"></span><p id="modal-confirm-msg"></p></div>`;
  });
  afterEach(async () => {
    const { uiState } = await import('../../ui/src/core/state.js');
    uiState.token = null;
  });

  test('wait for it, then ask to confirm the listed files when signed in', async () => {
    const { endStartup } = await import('../../ui/src/core/lifecycle.js');
    const { uiState } = await import('../../ui/src/core/state.js');
    const { handleStowbayUploadLink } = await import('../../ui/src/panels/uploads.js');
    handleStowbayUploadLink('quorvane://stowbay/upload?paths=/a.txt|/b.txt');
    expect(document.getElementById('modal-confirm').classList.contains('hidden')).toBe(true);
    uiState.token = 'token';
    endStartup();
    expect(document.getElementById('modal-confirm').classList.contains('hidden')).toBe(false);
    expect(document.getElementById('modal-confirm-title').textContent).toBe('Upload 2 files to StowBay?');
    expect(document.getElementById('modal-confirm-msg').textContent).toBe('Quorvane was asked to upload these files:\n/a.txt\n/b.txt');
    uiState.token = null;
  });

  test('files named while the question is open join it; after it is answered they are asked alone', async () => {
    const { endStartup } = await import('../../ui/src/core/lifecycle.js');
    const { closeModal, executeConfirmAction } = await import('../../ui/src/core/confirm.js');
    const { uiState } = await import('../../ui/src/core/state.js');
    const { handleCliUploadEvent, handleStowbayUploadLink } = await import('../../ui/src/panels/uploads.js');
    uiState.token = 'token';
    endStartup();
    const message = () => document.getElementById('modal-confirm-msg').textContent;
    handleStowbayUploadLink('quorvane://stowbay/upload?paths=/a.txt|/b.txt');
    handleCliUploadEvent(['/c.txt', '/a.txt']);
    expect(document.getElementById('modal-confirm-title').textContent).toBe('Upload 3 files to StowBay?');
    expect(message()).toBe('Quorvane was asked to upload these files:\n/a.txt\n/b.txt\n/c.txt');
    executeConfirmAction();
    expect(invokeCommand).toHaveBeenLastCalledWith('upload_to_stowbay', { paths: ['/a.txt', '/b.txt', '/c.txt'] });
    handleCliUploadEvent(['/e.txt']);
    closeModal('modal-confirm');
    handleCliUploadEvent(['/d.txt']);
    expect(message()).toBe('Quorvane was asked to upload this file:\n/d.txt');
  });

  test('once start-up ended signed out, a link is refused with a warning and no question', async () => {
    const { endStartup } = await import('../../ui/src/core/lifecycle.js');
    const { handleCliUploadEvent } = await import('../../ui/src/panels/uploads.js');
    endStartup();
    handleCliUploadEvent(['/c.txt']);
    expect(document.getElementById('modal-confirm').classList.contains('hidden')).toBe(true);
    expect(document.querySelector('#notif-container .notif.warn .notif-text').textContent).toBe('Please sign in first to upload files');
  });
});
