import { stowbayLinkPaths } from '../../ui/src/panels/uploads.js';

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
