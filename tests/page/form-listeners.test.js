// The agent forms' listeners go in once, on markup that stays; what the
// forms draw later (chips, the error line's link) is served by them.
import { webAppOrigin } from '../../ui/src/core/config.js';
import { installAgentFormListeners } from '../../ui/src/panels/agent-forms.js';

const opened = [];
beforeAll(() => {
  window.quorvaneShell = {
    invoke: (name, args) => {
      if (name === 'shell.open') opened.push(args.url);
      return Promise.resolve(null);
    },
  };
  installAgentFormListeners();
});

test('the "Link Telegram" of a refused creation closes the form and opens the linking page', () => {
  document.body.innerHTML = `<div id="modal-create-agent" class="quick-overlay"><p id="create-agent-error">
    You need to link your Telegram account first. <a href="#" class="qv-telegram-link">Link Telegram</a></p></div>`;
  document.querySelector('.qv-telegram-link').click();
  expect(opened).toEqual([`${webAppOrigin}/app/telegram/link`]);
  expect(document.getElementById('modal-create-agent').classList.contains('hidden')).toBe(true);
});
