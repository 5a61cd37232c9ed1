// The toast that ends an upload, from the command's result or its failure.
import { uiState } from '../../ui/src/core/state.js';
import { uploadPaths } from '../../ui/src/panels/uploads.js';
import { recordingBridge } from './bridge-stand-in.js';

const failure = (error) => ({ path: '/x', error });
// The command rejecting with the native side's error text.
const rejects = (error) => ({ rejects: error });

afterEach(() => {
  uiState.token = null;
});

test.each([
  ['every file sent', { ok: true, uploaded: [{}, {}], failed: [] }, '2 files uploaded to StowBay', 'success'],
  ['one file sent', { ok: true, uploaded: [{}], failed: [] }, '1 file uploaded to StowBay', 'success'],
  ['some sent, some refused', { ok: false, uploaded: [{}, {}], failed: [failure('too large')] }, '2 uploaded, 1 failed', 'warn'],
  ['none sent: the first refusal', { ok: false, uploaded: [], failed: [failure('too large'), failure('no space')] }, 'Upload failed: too large', 'error'],
  ['none sent, no reason given', { ok: false }, 'Upload failed: unknown error', 'error'],
  ['the command refused for want of a session', rejects('not_authenticated'), 'Session expired — please sign in again', 'error'],
  ['the command failed', rejects('Network error: refused'), 'Upload failed: Network error: refused', 'error'],
])('%s', async (_, result, text, kind) => {
  document.body.innerHTML = '';
  uiState.token = 'token';
  recordingBridge((name) => {
    if (name !== 'upload_to_stowbay') return null;
    return 'rejects' in result ? Promise.reject(result.rejects) : result;
  });
  await uploadPaths(['/a.txt', '/b.txt']);
  const last = [...document.querySelectorAll('.notif')].at(-1);
  expect([last.querySelector('.notif-text').textContent, last.classList.contains(kind)]).toEqual([text, true]);
});
