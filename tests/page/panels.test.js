// Switching panels, the sidebar highlight, usage events and the shared
// confirmation, on a small copy of the page's markup.
import { closeModal, confirmArmDelayMs, executeConfirmAction, openGenericConfirm } from '../../ui/src/core/confirm.js';
import { html } from '../../ui/src/core/markup.js';
import { panelFadeDelayMs, registerPanel, switchPanel } from '../../ui/src/core/panels.js';
import { uiState } from '../../ui/src/core/state.js';
import { CONFIRM_DIALOG } from './page-markup.js';

let calls;

beforeEach(() => {
  vi.useFakeTimers();
  calls = [];
  window.quorvaneShell = {
    invoke: (name, args) => {
      calls.push({ name, args });
      return Promise.resolve(null);
    },
  };
  document.body.innerHTML = `
    <div class="sidebar-item active" data-panel="agents"></div>
    <div class="sidebar-item" data-panel="files"></div>
    <div class="sidebar-item" data-link="docs"></div>
    <main id="main-content"></main>
    ${CONFIRM_DIALOG}`;
  uiState.panel = 'agents';
});

afterEach(() => vi.useRealTimers());

const active = () => [...document.querySelectorAll('.sidebar-item.active')].map((e) => e.dataset.panel ?? e.dataset.link);
const usage = () => calls.filter((c) => c.name === 'track_analytics').map((c) => c.args);

describe('switchPanel', () => {
  test('sends one usage event per change, highlights the entry and draws after the fade delay', () => {
    registerPanel('files', { render: () => html`<p id="files-drawn">files</p>` });
    switchPanel('files');
    expect(active()).toEqual(['files']);
    expect(usage()).toEqual([{ eventName: 'desktop_panel_switched', properties: { panel: 'files', from: 'agents' } }]);
    expect(document.getElementById('files-drawn')).toBeNull();
    vi.advanceTimersByTime(panelFadeDelayMs);
    expect(document.getElementById('files-drawn')).not.toBeNull();

    switchPanel('files');
    vi.advanceTimersByTime(panelFadeDelayMs);
    expect(usage()).toHaveLength(1);
    expect(document.getElementById('files-drawn')).not.toBeNull();
  });

  test('settings highlights no entry; an unknown panel says "Coming soon."', () => {
    switchPanel('settings');
    expect(active()).toEqual([]);
    switchPanel('nowhere');
    vi.advanceTimersByTime(panelFadeDelayMs);
    expect(document.getElementById('main-content').textContent).toBe('Coming soon.');
  });

  test('two drawings within the fade delay both run, in order, and the later stays', () => {
    const drawn = [];
    const main = () => document.getElementById('main-content');
    registerPanel('a', { render: () => html`<p>a</p>`, after: () => drawn.push(main().textContent) });
    registerPanel('b', { render: () => html`<p>b</p>`, after: () => drawn.push(main().textContent) });
    switchPanel('a');
    switchPanel('b');
    vi.advanceTimersByTime(panelFadeDelayMs);
    expect(drawn).toEqual(['a', 'b']);
    expect(main().textContent).toBe('b');
  });

  test("each drawing's mark carries the number the call returned, so a switch can tell its own drawing from an earlier one", () => {
    const mark = vi.spyOn(performance, 'mark');
    registerPanel('c', { render: () => html`<p>c</p>` });
    const earlier = switchPanel('c');
    const own = switchPanel('c');
    expect(own).toBeGreaterThan(earlier);
    vi.advanceTimersByTime(panelFadeDelayMs);
    expect(mark.mock.calls).toEqual([
      ['qv-panel-drawn:c', { detail: earlier }],
      ['qv-panel-drawn:c', { detail: own }],
    ]);
    mark.mockRestore();
  });
});

describe('generic confirm', () => {
  test('Confirm runs the stored action once; a cancelled one is replaced by the next', () => {
    const first = vi.fn();
    const second = vi.fn();
    openGenericConfirm('<b>Title</b>', 'Sure?', first);
    expect(document.getElementById('modal-confirm-title').textContent).toBe('<b>Title</b>');
    expect(document.getElementById('modal-confirm').classList.contains('hidden')).toBe(false);
    closeModal('modal-confirm');
    openGenericConfirm('T', 'M', second);
    vi.advanceTimersByTime(confirmArmDelayMs);
    executeConfirmAction();
    executeConfirmAction();
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
    expect(document.getElementById('modal-confirm').classList.contains('hidden')).toBe(true);
  });
});
