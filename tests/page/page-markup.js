// The page's static markup as the window loads it (ui/index.html), so that
// tests draw into the real overlays and forms instead of copies of them.
import { readFileSync } from 'node:fs';

const page = new DOMParser().parseFromString(readFileSync(`${import.meta.dirname}/../../ui/index.html`, 'utf8'), 'text/html');

// The whole body: the three screens and every overlay.
export const PAGE_BODY = page.body.innerHTML;

// One element of the page with what is inside it, without its inline
// handlers: under jsdom those run where the page's global names are not set,
// so a test wires the controls it uses to the routines they name.
function withoutInlineHandlers(id) {
  const element = page.getElementById(id).cloneNode(true);
  for (const node of [element, ...element.querySelectorAll('*')]) {
    for (const name of node.getAttributeNames()) if (name.startsWith('on')) node.removeAttribute(name);
  }
  return element.outerHTML;
}

// The confirm dialog: title, close button, message, file list, note, Cancel
// and Confirm.
export const CONFIRM_DIALOG = withoutInlineHandlers('modal-confirm');

export function loadPage() {
  document.body.innerHTML = PAGE_BODY;
}
