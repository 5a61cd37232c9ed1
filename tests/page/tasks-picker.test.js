import { html } from '../../ui/src/core/markup.js';
import { pickerMenuPlacement, renderTaskPicker } from '../../ui/src/tasks/picker.js';

describe('pickerMenuPlacement', () => {
  // The menu needs 280 px and a 4 px gap.
  test.each([
    ['room below: downwards', { top: 100, bottom: 130 }, 800, { top: 134, bottom: null }],
    ['near the bottom with room above: upwards', { top: 700, bottom: 730 }, 800, { top: null, bottom: 104 }],
    ['near the bottom, too little above: downwards anyway', { top: 250, bottom: 280 }, 400, { top: 284, bottom: null }],
    ['the menu ends exactly at the bottom: downwards', { top: 486, bottom: 516 }, 800, { top: 520, bottom: null }],
    ['one pixel short below, 284 px above (not more): downwards', { top: 284, bottom: 517 }, 800, { top: 521, bottom: null }],
    ['one pixel short below, 285 px above: upwards', { top: 285, bottom: 517 }, 800, { top: null, bottom: 519 }],
  ])('%s', (_, rect, viewportHeight, expected) => {
    expect(pickerMenuPlacement(rect, viewportHeight)).toEqual(expected);
  });
});

describe('renderTaskPicker', () => {
  function draw(props) {
    const host = document.createElement('div');
    host.innerHTML = String(renderTaskPicker(props));
    return host.firstElementChild;
  }

  const options = [
    { value: '', label: 'All' },
    { value: 'agent:1', group: 'Agents', html: html`<i class="icon"></i>Ada` },
    { value: 'agent:2', group: 'Agents', label: '<b>Bram</b>' },
    { value: 'user:1', group: 'Team members', label: 'Sam & "Co"' },
  ];

  test('groups consecutive options under one header and shows labels literally', () => {
    const picker = draw({ id: 'p', value: 'agent:2', options, ariaLabel: 'Who' });
    const menu = picker.querySelector('.task-picker-menu');
    expect(Array.from(menu.children, (el) => [el.className, el.textContent])).toEqual([
      ['task-picker-option', 'All'],
      ['task-picker-group', 'Agents'],
      ['task-picker-option', 'Ada'],
      ['task-picker-option active', '<b>Bram</b>'],
      ['task-picker-group', 'Team members'],
      ['task-picker-option', 'Sam & "Co"'],
    ]);
    expect(picker.querySelector('.task-picker-trigger-label').textContent).toBe('<b>Bram</b>');
    expect(picker.querySelector('.task-picker-trigger').getAttribute('aria-label')).toBe('Who');
    expect(picker.dataset.value).toBe('agent:2');
  });

  test('a value no option carries shows the placeholder, else "Select…"', () => {
    expect(draw({ id: 'p', value: 'gone', options, placeholder: 'All tags' }).querySelector('.task-muted').textContent).toBe(
      'All tags',
    );
    expect(draw({ id: 'p', value: 'gone', options }).querySelector('.task-muted').textContent).toBe('Select…');
  });
});
