// Markup from text: escaping, the `html` template, and short texts for
// times and long names.

// Text safe for element content and quoted attribute values. Empty, null,
// undefined, false and the number 0 give an empty text.
export function escapeHtml(value) {
  if (!value) return '';
  return String(value)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

// Markup the page built itself; the template inserts it unescaped.
export class SafeHtml {
  constructor(text) {
    this.text = text;
  }
  toString() {
    return this.text;
  }
}

export function raw(markup) {
  return new SafeHtml(String(markup));
}

function piece(value) {
  if (value instanceof SafeHtml) return value.text;
  if (Array.isArray(value)) return value.map(piece).join('');
  // Unlike escapeHtml, a number 0 or false in a template shows as itself.
  if (value === null || value === undefined) return '';
  return escapeHtml(String(value));
}

// html`<p>${text}</p>`: every value is escaped, except SafeHtml (from raw or
// a nested html) and arrays of them, which are joined.
export function html(strings, ...values) {
  let out = strings[0];
  for (let i = 0; i < values.length; i += 1) out += piece(values[i]) + strings[i + 1];
  return new SafeHtml(out);
}

export function setHtml(element, markup) {
  if (!element) return;
  if (!(markup instanceof SafeHtml)) throw new TypeError('setHtml takes markup built with html``');
  element.innerHTML = markup.text;
}

const MINUTE = 60_000;
const HOUR = 3_600_000;
const DAY = 86_400_000;

// A short age: "just now", "5m ago", "3h ago", "yesterday", else "Mar 4".
export function relativeTime(text, now = Date.now()) {
  if (!text) return '';
  const then = new Date(text);
  const age = now - then.getTime();
  if (Number.isNaN(age)) return then.toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
  if (age < MINUTE) return 'just now';
  if (age < HOUR) return `${Math.floor(age / MINUTE)}m ago`;
  if (age < DAY) return `${Math.floor(age / HOUR)}h ago`;
  if (age < 2 * DAY) return 'yesterday';
  return then.toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
}

// Keeps the start and the end of a long name with "…" between, never
// splitting a character (code points, not UTF-16 units).
export function truncateMiddle(text, max) {
  const chars = Array.from(String(text ?? ''));
  if (chars.length <= max) return chars.join('');
  if (max <= 1) return '…';
  const keep = max - 1;
  const head = Math.ceil(keep / 2);
  const tail = keep - head;
  return chars.slice(0, head).join('') + '…' + (tail ? chars.slice(chars.length - tail).join('') : '');
}
