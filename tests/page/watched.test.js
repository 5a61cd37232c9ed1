// The watched-folders panel shows what is watched: each listed folder with
// the state the native side reports, a folder no longer watched with its
// problem and a way to watch it again, a toast when a folder stops being
// watched, and the list read back from the native side after a change.
import { vi } from 'vitest';

import { settle } from './bridge-stand-in.js';
import { answeringBridge, freshPageEachCase } from './session-stand-in.js';

const ODD = `/home/ada/"q" & 'a'\\b \u202Efdp.exe`;
const WATCHED = { path: '/home/ada/Drop', watching: true, problem: null };
const MOVED = { path: ODD, watching: false, problem: 'The folder was moved or deleted' };
const MISSING = { path: '/media/stick', watching: false, problem: null };

let calls;
const named = (name) => calls.filter((c) => c.name === name);
const list = () => document.getElementById('watched-list');
const toasts = () => [...document.querySelectorAll('.notif')].map((t) => t.textContent.slice(1));
const rows = () =>
  [...list().querySelectorAll('.folder-item')].map((row) => ({
    path: row.querySelector('.folder-item-path').textContent,
    tooltip: row.querySelector('.folder-item-path').title,
    problem: row.querySelector('.folder-item-problem')?.textContent ?? null,
    buttons: [...row.querySelectorAll('button')].map((b) => b.textContent),
  }));

const page = freshPageEachCase(['panels/watched.js', 'core/panels.js', 'core/state.js']);

// The states command answers what `states` holds at the time of the call.
let states;
function standInBridge(answers = {}) {
  calls = answeringBridge({ get_watched_folder_states: () => states, watch_folder: 'Now watching', unwatch_folder: 'Stopped' }, answers);
}

async function showWatched() {
  const { installWatchedListeners, switchPanel, panelFadeDelayMs } = page();
  installWatchedListeners(document.getElementById('main-content'));
  switchPanel('watched');
  await vi.advanceTimersByTimeAsync(panelFadeDelayMs);
  await settle();
}

const click = async (selector) => {
  list().querySelector(selector).click();
  await settle();
};

test('each folder is drawn with its state: one not watched says why and offers Watch again', async () => {
  states = [WATCHED, MOVED, MISSING];
  standInBridge();
  await showWatched();
  expect(rows()).toEqual([
    { path: '/home/ada/Drop', tooltip: '/home/ada/Drop', problem: null, buttons: ['Remove'] },
    {
      path: `/home/ada/"q" & 'a'\\b ⟪U+202E⟫fdp.exe`,
      tooltip: `/home/ada/"q" & 'a'\\b ⟪U+202E⟫fdp.exe`,
      problem: 'The folder was moved or deleted',
      buttons: ['Watch again', 'Remove'],
    },
    { path: '/media/stick', tooltip: '/media/stick', problem: 'The folder is not being watched.', buttons: ['Watch again', 'Remove'] },
  ]);
  expect(list().querySelectorAll('.not-watching .folder-state-tag')).toHaveLength(2);
});

describe('the native side says a folder started or stopped being watched', () => {
  test.each([
    ['one stops', [WATCHED, MOVED], [WATCHED, { ...MOVED, watching: true }], [`Stopped watching ${MOVED.path}: ${MOVED.problem}`.replace('\u202E', '⟪U+202E⟫')]],
    ['one starts again', [{ ...MOVED, watching: true }], [MOVED], []],
    ['none was watched before either', [MISSING], [MISSING], []],
    [
      'more stop at once than toasts are worth',
      ['/a', '/b', '/c', '/d'].map((path) => ({ path, watching: false, problem: 'The folder is missing' })),
      ['/a', '/b', '/c', '/d'].map((path) => ({ path, watching: true, problem: null })),
      ['Stopped watching 4 folders; the Watched Folders panel says why.'],
    ],
  ])('%s: the rows follow, and only a folder that stopped is told', async (_, after, before, told) => {
    states = before;
    standInBridge();
    await showWatched();
    page().handleWatchedFoldersChanged(after);
    await settle();
    expect(rows().map((row) => row.problem !== null)).toEqual(after.map((state) => !state.watching));
    expect(toasts()).toEqual(told);
  });

  test('a long path is cut in the toast, so that why it stopped still shows', async () => {
    const long = `/home/ada/${'deep/'.repeat(40)}Drop`;
    states = [{ path: long, watching: true, problem: null }];
    standInBridge();
    await showWatched();
    page().handleWatchedFoldersChanged([{ path: long, watching: false, problem: 'The folder is missing' }]);
    const [told] = toasts();
    expect(told).toMatch(/^Stopped watching \/home\/ada\/deep.*….*deep\/Drop: The folder is missing$/);
    expect(told.length).toBeLessThanOrEqual(100);
  });

  test('a read that answers after the event does not bring the older states back', async () => {
    let answer;
    states = [WATCHED];
    standInBridge({ get_watched_folder_states: () => new Promise((resolve) => (answer = resolve)) });
    await showWatched();
    page().handleWatchedFoldersChanged([{ ...WATCHED, watching: false, problem: 'The folder is missing' }]);
    answer([WATCHED]);
    await settle();
    expect(rows()[0].problem).toBe('The folder is missing');
  });
});

describe('Watch again', () => {
  test('watches the listed path exactly, then draws the states read back', async () => {
    states = [MOVED];
    standInBridge({ watch_folder: () => ((states = [{ ...MOVED, watching: true, problem: null }]), 'Now watching') });
    await showWatched();
    await click('[data-watch-again-index]');
    expect(named('watch_folder').map((c) => c.args)).toEqual([{ req: { path: ODD, recursive: true } }]);
    expect(rows()[0].problem).toBeNull();
    expect(toasts()).toEqual([`Watching ${MOVED.path} again`.replace('\u202E', '⟪U+202E⟫')]);
  });

  test('a refusal is told and the states are read back all the same', async () => {
    states = [MOVED];
    standInBridge({ watch_folder: () => Promise.reject('Path does not exist: /x') });
    await showWatched();
    const reads = named('get_watched_folder_states').length;
    await click('[data-watch-again-index]');
    expect(toasts()[0]).toContain('again: Path does not exist: /x');
    expect(named('get_watched_folder_states')).toHaveLength(reads + 1);
    expect(rows()[0].buttons).toEqual(['Watch again', 'Remove']);
  });
});

describe('Add Folder', () => {
  test('draws the list read back from the native side, which names the real path', async () => {
    states = [];
    standInBridge({
      'dialog.open': '/home/ada/link-to-drop',
      watch_folder: () => ((states = [WATCHED]), 'Now watching: /home/ada/Drop'),
    });
    await showWatched();
    await page().addWatchedFolder();
    await settle();
    expect(rows().map((row) => row.path)).toEqual(['/home/ada/Drop']);
    expect(page().uiState.watchedFolders).toEqual(['/home/ada/Drop']);
  });

  test('a folder already watched under another name is refused with that name, and no row is added', async () => {
    states = [WATCHED];
    standInBridge({
      'dialog.open': '/home/ada/link-to-drop',
      watch_folder: () => Promise.reject('Already watching this folder as /home/ada/Drop'),
    });
    await showWatched();
    await page().addWatchedFolder();
    await settle();
    expect(toasts()).toEqual(['Could not add folder: Already watching this folder as /home/ada/Drop']);
    expect(rows().map((row) => row.path)).toEqual(['/home/ada/Drop']);
  });
});

test('a native side without the states command lists its folders as watched', async () => {
  standInBridge({
    get_watched_folder_states: () => Promise.reject('Command get_watched_folder_states not found'),
    get_watched_folders: ['/home/ada/Drop'],
  });
  await showWatched();
  expect(rows()).toEqual([{ path: '/home/ada/Drop', tooltip: '/home/ada/Drop', problem: null, buttons: ['Remove'] }]);
});

test('Remove unwatches the exact path of its row', async () => {
  states = [WATCHED, MOVED];
  standInBridge();
  await showWatched();
  list().querySelectorAll('[data-watched-index]')[1].click();
  await settle();
  expect(named('unwatch_folder').map((c) => c.args)).toEqual([{ path: ODD }]);
  expect(rows().map((row) => row.path)).toEqual(['/home/ada/Drop']);
});
