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

function piece(value, shown) {
  if (value instanceof SafeHtml) return value.text;
  if (Array.isArray(value)) return value.map((item) => piece(item, shown)).join('');
  // Unlike escapeHtml, a number 0 or false in a template shows as itself.
  if (value === null || value === undefined) return '';
  return escapeHtml(shown ? visibleText(value) : String(value));
}

// Attributes whose value the page reads back or the browser follows: ids
// sent to the service, a field's text, addresses, class names. Their values
// go in exactly as given; every other attribute (title, alt, aria-label,
// placeholder...) is read by people, like element text.
const EXACT_ATTRIBUTE = /^(data-[\w-]*|id|value|href|src|class|style|for|name|type)$/i;

// For each value of a template, whether it lands where people read it (and
// is then shown with its direction controls marked) or in an exact
// attribute. Read once per template from its own text; a value placed into
// a template, markup included, is taken to open no tag or quote it does not
// close.
const slotsOfTemplate = new WeakMap();

function readableSlots(strings) {
  let slots = slotsOfTemplate.get(strings);
  if (slots) return slots;
  slots = [];
  let state = 'text'; // 'text', 'tag', or the quote that opened a value
  let word = '';
  let attribute = '';
  for (const text of strings.slice(0, -1)) {
    for (const c of text) {
      if (state === 'text') {
        if (c === '<') state = 'tag';
      } else if (state !== 'tag') {
        if (c === state) state = 'tag';
      } else if (c === '>') {
        state = 'text';
      } else if (c === '"' || c === "'") {
        state = c;
      } else if (c === '=') {
        attribute = word;
        word = '';
      } else {
        word = /[\s/]/.test(c) ? '' : word + c;
      }
    }
    // In a tag, a value right after "name=" is that attribute's value.
    const inAttribute = state === '"' || state === "'" || (state === 'tag' && /=\s*$/.test(text));
    slots.push(!(inAttribute && EXACT_ATTRIBUTE.test(attribute)));
  }
  slotsOfTemplate.set(strings, slots);
  return slots;
}

// html`<p title="${name}">${text}</p>`: every value is escaped, except
// SafeHtml (from raw or a nested html) and arrays of them, which are joined.
// A value in element text or in an attribute people read is shown with its
// direction controls marked (visibleText); one in an exact attribute
// (data-*, id, value, href...) keeps its characters.
export function html(strings, ...values) {
  const shown = readableSlots(strings);
  let out = strings[0];
  for (let i = 0; i < values.length; i += 1) out += piece(values[i], shown[i]) + strings[i + 1];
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

// Unicode's bidirectional controls: the Arabic letter mark, the left-to-right
// and right-to-left marks, and the embeddings, overrides and isolates.
const DIRECTION_CONTROLS = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;

// A service text as shown (names, status words, error lines, tooltips,
// toasts, questions): a direction control is shown as a mark such as
// "⟪U+202E⟫" instead of being obeyed, so "invoice\u202Efdp.exe" cannot pass
// for a PDF. Only for display: values sent back to the service, and a field
// being edited, keep their characters. Null and undefined give an empty text.
export function visibleText(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(
    DIRECTION_CONTROLS,
    (control) => `⟪U+${control.charCodeAt(0).toString(16).toUpperCase().padStart(4, '0')}⟫`,
  );
}

// Sets an element's text to a service text, shown as visibleText shows it.
export function setText(element, value) {
  if (element) element.textContent = visibleText(value);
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
