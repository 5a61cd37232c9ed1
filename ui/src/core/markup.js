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

// Adds markup after the element's last child.
export function appendHtml(element, markup) {
  if (!element) return;
  if (!(markup instanceof SafeHtml)) throw new TypeError('appendHtml takes markup built with html``');
  element.insertAdjacentHTML('beforeend', markup.text);
}

// The embeddings, overrides and isolates that reorder the text around them.
const DIRECTION_CONTROLS = /[\u202A-\u202E\u2066-\u2069]/g;

// A service text as shown for a name (files, agents, tasks, apps, notes): a
// direction-control character is shown as a mark such as "⟪U+202E⟫" instead
// of being obeyed, so "invoice\u202Efdp.exe" cannot pass for a PDF. Only for
// display: values sent back to the service keep their characters. Null and
// undefined give an empty text.
export function visibleText(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(
    DIRECTION_CONTROLS,
    (control) => `⟪U+${control.charCodeAt(0).toString(16).toUpperCase()}⟫`,
  );
}

const MINUTE = 60_000;
const HOUR = 3_600_000;
const DAY = 86_400_000;

// The short month-and-day form, made once: building a locale format for
// every row of a long list costs more than drawing the list.
let monthDay = null;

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
  monthDay ??= new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric' });
  return monthDay.format(then);
}

// A long file name cut in the middle: the start, "…", the end, and the
// extension (at most 8 units with its dot). Lengths count UTF-16 units; a cut
// never falls inside a surrogate pair, so the result may be one unit shorter.
export function truncateMiddle(text, max) {
  const name = String(text ?? '');
  if (name.length <= max) return name;
  const dot = name.lastIndexOf('.');
  const ext = dot > 0 && name.length - dot <= 8 ? name.slice(dot) : '';
  const stem = ext ? name.slice(0, dot) : name;
  const budget = Math.max(8, max - ext.length - 1);
  if (stem.length <= budget) return name;
  const headUnits = Math.ceil(budget * 0.6);
  const tailUnits = budget - headUnits;
  let head = stem.slice(0, headUnits);
  if (isHighSurrogate(head.charCodeAt(head.length - 1))) head = head.slice(0, -1);
  let tail = tailUnits > 0 ? stem.slice(stem.length - tailUnits) : '';
  if (isLowSurrogate(tail.charCodeAt(0))) tail = tail.slice(1);
  return `${head}…${tail}${ext}`;
}

const isHighSurrogate = (unit) => unit >= 0xd800 && unit <= 0xdbff;
const isLowSurrogate = (unit) => unit >= 0xdc00 && unit <= 0xdfff;
