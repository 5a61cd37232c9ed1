// A read-only field with a Copy button beside it (the share link, the
// sign-in address): the button copies the field's text and says "Copied"
// for a moment.
import { html, setHtml } from './markup.js';

const copiedFeedbackMs = 1500;

export function copyButton(fieldId, buttonId) {
  let timer = null;
  const label = (copied) => {
    const button = document.getElementById(buttonId);
    if (button) setHtml(button, copied ? html`<i class="bi bi-check2"></i> Copied` : html`<i class="bi bi-clipboard"></i> Copy`);
  };
  return {
    // Back to "Copy", as for a field just filled.
    reset() {
      clearTimeout(timer);
      label(false);
    },
    async copy() {
      const field = document.getElementById(fieldId);
      const text = field?.value;
      if (!text) return;
      try {
        await navigator.clipboard.writeText(text);
      } catch {
        // The web view's clipboard may be refused: the document's copy
        // command takes the selection instead.
        field.select();
        document.execCommand('copy');
      }
      label(true);
      clearTimeout(timer);
      timer = setTimeout(() => label(false), copiedFeedbackMs);
    },
  };
}
