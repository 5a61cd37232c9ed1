// Whether the web view has made a local-storage value durable on disk. WebKit
// keeps each origin's local storage in an SQLite database and commits its
// writes a little later, so a test that restarts the application first waits
// for the commit: the value in the database file, or in a frame of the
// write-ahead log that a commit frame covers.
import fs from 'node:fs';
import path from 'node:path';

function utf16(text) {
  return Buffer.from(text, 'utf16le');
}

function committedInWal(file, needle) {
  let wal;
  try {
    wal = fs.readFileSync(file);
  } catch {
    return false;
  }
  if (wal.length < 32) return false;
  const pageSize = wal.readUInt32BE(8);
  const salts = [wal.readUInt32BE(16), wal.readUInt32BE(20)];
  const frameSize = 24 + pageSize;
  let seenAt = -1;
  for (let i = 0, at = 32; at + frameSize <= wal.length; i++, at += frameSize) {
    // Frames left over from an earlier generation of the log carry old salts.
    if (wal.readUInt32BE(at + 8) !== salts[0] || wal.readUInt32BE(at + 12) !== salts[1]) break;
    const page = wal.subarray(at + 24, at + frameSize);
    if (page.includes(needle)) seenAt = i;
    const isCommit = wal.readUInt32BE(at + 4) !== 0;
    if (isCommit && seenAt >= 0 && seenAt <= i) return true;
  }
  return false;
}

export function localStorageHolds(dataFolder, value) {
  const folder = path.join(dataFolder, 'localstorage');
  let names = [];
  try {
    names = fs.readdirSync(folder);
  } catch {
    return false;
  }
  const needles = [utf16(value), Buffer.from(value)];
  return names.some((name) => {
    const file = path.join(folder, name);
    if (name.endsWith('-wal')) return needles.some((n) => committedInWal(file, n));
    if (name.endsWith('.localstorage')) {
      const bytes = fs.readFileSync(file);
      return needles.some((n) => bytes.includes(n));
    }
    return false;
  });
}
