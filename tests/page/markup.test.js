import { escapeHtml, html, raw, relativeTime } from '../../ui/src/core/markup.js';

describe('escapeHtml', () => {
  test.each([
    [`<a href="x">Tom & 'Jerry'</a>`, '&lt;a href=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;'],
    ["x');alert(1);//", 'x&#39;);alert(1);//'],
    [0, ''],
    [null, ''],
    [undefined, ''],
    [false, ''],
    ['', ''],
    [42, '42'],
  ])('%j', (input, expected) => {
    expect(escapeHtml(input)).toBe(expected);
  });

  test('shows the five characters literally in content and in a quoted attribute', () => {
    const text = `<b>&"'</b>`;
    const div = document.createElement('div');
    div.innerHTML = `<span title="${escapeHtml(text)}">${escapeHtml(text)}</span>`;
    const span = div.querySelector('span');
    expect(span.textContent).toBe(text);
    expect(span.getAttribute('title')).toBe(text);
    expect(div.querySelector('b')).toBeNull();
  });
});

describe('html template', () => {
  test('escapes values, keeps its own markup, joins arrays', () => {
    const name = '<img src=x onerror=alert(1)>';
    const rows = ['a<', 'b&'].map((t) => html`<li>${t}</li>`);
    const out = String(html`<ul data-name="${name}">${rows}${raw('<hr>')}${0}</ul>`);
    expect(out).toBe('<ul data-name="&lt;img src=x onerror=alert(1)&gt;"><li>a&lt;</li><li>b&amp;</li><hr>0</ul>');
  });

  test('a hostile name cannot leave its attribute', () => {
    const div = document.createElement('div');
    div.innerHTML = String(html`<button data-id="${`x" onclick="alert(1)`}">go</button>`);
    const button = div.querySelector('button');
    expect(button.getAttribute('onclick')).toBeNull();
    expect(button.dataset.id).toBe('x" onclick="alert(1)');
  });
});

describe('relativeTime', () => {
  const now = Date.parse('2026-03-10T12:00:00Z');
  const ago = (ms) => new Date(now - ms).toISOString();
  test.each([
    [59_000, 'just now'],
    [-60_000, 'just now'],
    [60_000, '1m ago'],
    [59 * 60_000 + 59_000, '59m ago'],
    [61 * 60_000, '1h ago'],
    [23 * 3_600_000 + 59 * 60_000, '23h ago'],
    [24 * 3_600_000, 'yesterday'],
    [47 * 3_600_000, 'yesterday'],
  ])('%i ms ago', (ms, expected) => {
    expect(relativeTime(ago(ms), now)).toBe(expected);
  });

  test('older times show month and day; empty and broken values', () => {
    expect(relativeTime(ago(48 * 3_600_000), now)).toBe(
      new Date(now - 48 * 3_600_000).toLocaleDateString(undefined, { month: 'short', day: 'numeric' }),
    );
    expect(relativeTime('', now)).toBe('');
    expect(relativeTime(undefined, now)).toBe('');
    expect(relativeTime('not a time', now)).toBe('Invalid Date');
  });
});
