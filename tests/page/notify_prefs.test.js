// The notification preferences as stored in local storage: laid over the
// defaults key by key; anything unreadable gives the defaults.
import { beforeEach, describe, expect, it } from 'vitest';

import { STORAGE_KEYS } from '../../ui/src/core/state.js';
import {
  defaultNotificationPrefs,
  loadNotificationPrefs,
  mergeNotificationPrefs,
  permissionStatusText,
  saveNotificationPrefs,
} from '../../ui/src/panels/notify-prefs.js';

const defaults = { desktopEnabled: false, inAppToasts: true, inboxNew: true, inboxCompleted: true, uploadResults: true };

describe('notification preference merge', () => {
  it.each([
    ['absent', null, defaults],
    ['empty', '', defaults],
    ['not JSON', '{oops', defaults],
    ['a number', '42', defaults],
    ['null', 'null', defaults],
    ['an array', '[false, false]', defaults],
    ['a string', '"inAppToasts"', defaults],
    ['one key', '{"inAppToasts":false}', { ...defaults, inAppToasts: false }],
    ['all keys', '{"desktopEnabled":true,"inAppToasts":false,"inboxNew":false,"inboxCompleted":false,"uploadResults":false}',
      { desktopEnabled: true, inAppToasts: false, inboxNew: false, inboxCompleted: false, uploadResults: false }],
    ['a stored key of any value', '{"inboxNew":0}', { ...defaults, inboxNew: 0 }],
    ['an unknown key, kept', '{"later":true}', { ...defaults, later: true }],
  ])('%s', (_what, stored, expected) => {
    expect(mergeNotificationPrefs(stored)).toEqual(expected);
  });

  it('keeps a stored "__proto__" key as a plain key', () => {
    const prefs = mergeNotificationPrefs('{"__proto__":{"desktopEnabled":true},"inboxNew":false}');
    expect(Object.getPrototypeOf(prefs)).toBe(Object.prototype);
    expect(prefs.desktopEnabled).toBe(false);
    expect(prefs.inboxNew).toBe(false);
  });

  it('never hands out the shared defaults', () => {
    const prefs = mergeNotificationPrefs(null);
    prefs.inAppToasts = false;
    expect(defaultNotificationPrefs.inAppToasts).toBe(true);
  });
});

describe('stored preferences', () => {
  beforeEach(() => localStorage.clear());

  it('a malformed text gives the defaults, and the next save writes a whole object', () => {
    localStorage.setItem(STORAGE_KEYS.notifPrefs, 'not json');
    const prefs = loadNotificationPrefs();
    expect(prefs).toEqual(defaults);
    prefs.uploadResults = false;
    saveNotificationPrefs(prefs);
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.notifPrefs))).toEqual({ ...defaults, uploadResults: false });
  });
});

describe('permission label', () => {
  it.each([
    ['granted', 'Allowed'],
    ['denied', 'Blocked by system'],
    ['default', 'Not requested'],
    ['unknown', 'Unknown'],
    ['toString', 'Unknown'],
    [undefined, 'Unknown'],
  ])('%s reads %s', (state, label) => {
    expect(permissionStatusText(state)).toBe(label);
  });
});
