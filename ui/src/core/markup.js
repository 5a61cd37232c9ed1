// Markup from text: escaping, the `html` template, and short texts for
// times and long names.
//
// A service text is cut before it enters the page: a name of megabytes takes
// the page seconds to lay out at every repaint, and nobody reads it on a row.
// The `html` template and setText cut what people read (element text,
// tooltips, labels) to shownTextMaxChars; a note's or a comment's body goes
// in through bodyText, whose bound is longer. Exact attributes (ids and
// values the page reads back or sends, addresses) and a field's value are
// never cut: a cut there would change what the service receives.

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
  return escapeHtml(shown ? shownText(value) : String(value));
}

// Attributes whose value the page reads back or the browser follows: ids
// sent to the service, a field's text, addresses, class names. Their values
// go in exactly as given; every other attribute (title, alt, aria-label,
// placeholder...) is read by people, like element text.
const EXACT_ATTRIBUTE = /^(data-[\w-]*|id|value|href|src|class|style|for|name|type)$/i;

// For each value of a template, whether it lands where people read it (and
// is then cut and shown with its direction controls marked) or in an exact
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
// A text in element content or in an attribute people read is shown as
// shownText shows it (cut, direction controls marked); one in an exact
// attribute (data-*, id, value, href...) keeps every character.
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
// Global, for replace and match (not for test, which would keep a position).
export const DIRECTION_CONTROLS = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;

// A character by its code point, as people name it: "U+202E".
export function codePointName(character) {
  return `U+${character.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')}`;
}

// A service text as shown (names, status words, error lines, tooltips,
// toasts, questions): a direction control is shown as a mark such as
// "⟪U+202E⟫" instead of being obeyed, so "invoice\u202Efdp.exe" cannot pass
// for a PDF. Only for display: values sent back to the service, and a field
// being edited, keep their characters. Null and undefined give an empty text.
export function visibleText(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(DIRECTION_CONTROLS, (control) => `⟪${codePointName(control)}⟫`);
}

// How many code points of one service text are drawn. A name, a status, a
// tag, a tooltip, an error line or a toast reads whole within the first (a
// failure that quotes the start of an address, and its reason, included); a
// note's or a comment's body within the second.
export const shownTextMaxChars = 500;
export const bodyTextMaxChars = 20_000;

// A service text as drawn: cut to `max` code points (cutMiddle), then its
// direction controls marked. Cut first, so that no mark is cut in two.
export function shownText(value, max = shownTextMaxChars) {
  return visibleText(cutMiddle(value, max));
}

// A long body of text (a note, a comment) for the html template: drawn up to
// bodyTextMaxChars instead of the template's shorter bound.
export function bodyText(value) {
  return new SafeHtml(escapeHtml(shownText(value, bodyTextMaxChars)));
}

// A failure as text: an Error's message, a command's error string as it is,
// nothing for no failure at all.
export function failureText(error) {
  if (error instanceof Error) return error.message;
  return error === null || error === undefined ? '' : String(error);
}

// Sets an element's text to a service text, shown as shownText shows it.
export function setText(element, value, max = shownTextMaxChars) {
  if (element) element.textContent = shownText(value, max);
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

// The text cut to at most `max` code points with "…" in the middle, keeping
// its last `endPoints` code points (by default a third, so that a closing
// quote, a question mark or an extension stays). A cut never falls inside a
// surrogate pair, and only the code points kept are read: a megabyte costs
// no more than its cut.
export function cutMiddle(value, max, endPoints = Math.floor((max - 1) / 3)) {
  const text = value === null || value === undefined ? '' : String(value);
  if (text.length <= max) return text;
  let points = 0;
  for (let i = 0; i < text.length && points <= max; i += 1) {
    if (!isLowSurrogateAfterHigh(text, i)) points += 1;
  }
  if (points <= max) return text;
  const tailPoints = Math.max(0, Math.min(endPoints, max - 1));
  let head = 0;
  for (let kept = 0; kept < max - 1 - tailPoints; kept += 1) head += text.codePointAt(head) > 0xffff ? 2 : 1;
  let tail = text.length;
  for (let kept = 0; kept < tailPoints; kept += 1) tail -= isLowSurrogateAfterHigh(text, tail - 1) ? 2 : 1;
  return `${text.slice(0, head)}…${text.slice(tail)}`;
}

function isLowSurrogateAfterHigh(text, i) {
  const unit = text.charCodeAt(i);
  const before = text.charCodeAt(i - 1);
  return unit >= 0xdc00 && unit <= 0xdfff && before >= 0xd800 && before <= 0xdbff;
}

// A file name cut for a row (cutMiddle): the start of its stem, "…", the
// end of the stem and the extension whole (at most 8 characters with its
// dot). At least 8 code points of the stem stay, so a small `max` may give
// a longer name.
export function cutFileName(text, max) {
  const name = String(text ?? '');
  const dot = name.lastIndexOf('.');
  const ext = dot > 0 && name.length - dot <= 8 ? Array.from(name.slice(dot)).length : 0;
  const stem = Math.max(8, max - ext - 1);
  const stemEnd = stem - Math.ceil(stem * 0.6);
  return cutMiddle(name, stem + 1 + ext, stemEnd + ext);
}
