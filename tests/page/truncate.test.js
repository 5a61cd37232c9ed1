import { cutFileName } from '../../ui/src/core/markup.js';

const letters = (n, from = 0) => Array.from({ length: n }, (_, i) => String.fromCharCode(97 + ((from + i) % 26))).join('');

describe('cutFileName', () => {
  test('a 60-unit name without extension keeps 29 units, "…" and the last 18', () => {
    const name = letters(60);
    expect(cutFileName(name, 48)).toBe(`${name.slice(0, 29)}…${name.slice(-18)}`);
    expect(cutFileName(name, 48)).toHaveLength(48);
  });

  test('a four-unit extension is kept whole after 26 + 17 units of the stem', () => {
    const stem = letters(56);
    const out = cutFileName(`${stem}.pdf`, 48);
    expect(out).toBe(`${stem.slice(0, 26)}…${stem.slice(-17)}.pdf`);
    expect(out).toHaveLength(48);
  });

  test.each([
    ['fits', 'report.pdf', 48, 'report.pdf'],
    ['exactly max', letters(48), 48, letters(48)],
    // 8 units with its dot is the longest extension kept whole; 9 is cut
    // like any text
    ['an 8-unit extension', `${letters(56)}.torrent`, 48, `${letters(24)}…${letters(56).slice(-15)}.torrent`],
    ['a 9-unit extension', `${letters(50)}.markdown`, 48, `${letters(29)}…${`${letters(50)}.markdown`.slice(-18)}`],
    // ".verylongext" is 12 units with its dot: no extension, cut like any text
    ['extension over 8 units', `${letters(50)}.verylongext`, 48, `${letters(29)}…${`${letters(50)}.verylongext`.slice(-18)}`],
    // a leading dot is no extension; the stem is cut
    ['leading dot', `.${letters(59)}`, 48, `.${letters(28)}…${letters(59).slice(-18)}`],
    ['leading dot with a later one', `.${letters(55)}.txt`, 48, `.${letters(25)}…${letters(55).slice(-17)}.txt`],
    // with the extension the stem fits the budget: unchanged
    ['stem within budget', `${letters(8)}.pdf`, 10, `${letters(8)}.pdf`],
    ['small max keeps a budget of 8', `${letters(30)}.jpg`, 6, `${letters(5)}…${letters(30).slice(-3)}.jpg`],
  ])('%s', (_, name, max, expected) => {
    expect(cutFileName(name, max)).toBe(expected);
  });

  test('counts code points and never splits a surrogate pair, at either cut', () => {
    const emoji = '😀'.repeat(60); // 120 units
    for (const max of [20, 21, 47, 48]) {
      const out = cutFileName(emoji, max);
      expect(out.isWellFormed()).toBe(true);
      expect(Array.from(out)).toHaveLength(max);
      expect(out).toMatch(/^(😀)+…(😀)*$/u);
    }
    const mixed = `${'a😀'.repeat(30)}.png`;
    const out = cutFileName(mixed, 48);
    expect(out.isWellFormed()).toBe(true);
    expect(out.endsWith('.png')).toBe(true);
  });
});
