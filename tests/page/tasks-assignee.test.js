// An assignee goes from a task record or the meta's lists into the pickers
// and back out into requests whole, whatever its id holds (":" included).
import { vi } from 'vitest';

import { confirmArmDelayMs, executeConfirmAction } from '../../ui/src/core/confirm.js';
import { runSignOutHooks } from '../../ui/src/core/lifecycle.js';
import { assigneeFilterOptions, tasksConfirmClear, tasksQueryString } from '../../ui/src/tasks/board.js';
import { renderTaskEditor, tasksSaveFromEditor } from '../../ui/src/tasks/editor.js';
import { installTaskPickerListeners, renderTaskPicker } from '../../ui/src/tasks/picker.js';
import { mergeMeta } from '../../ui/src/tasks/store.js';
import { recordingBridge } from './bridge-stand-in.js';
import { CONFIRM_DIALOG } from './page-markup.js';

const META = {
  agents: [{ id: 'a:1', display_name: 'Ada' }],
  members: [{ id: 'u 1', first_name: 'Sam' }],
  tags: [],
};

let calls;
beforeAll(() => installTaskPickerListeners());
beforeEach(() => {
  runSignOutHooks();
  mergeMeta(META);
  calls = recordingBridge(() => ({ status: 200, json: {} }));
  document.body.innerHTML = `<div id="main-content"></div>${CONFIRM_DIALOG}`;
});

const sent = (method) => calls.find((c) => c.name === 'tasks_request' && c.args.args.method === method)?.args.args;

// Chooses the option shown as `label` in the picker `id`.
function choose(id, label) {
  document.querySelector(`#${id} .task-picker-trigger`).click();
  const option = [...document.querySelectorAll(`#${id} .task-picker-option`)].find((o) => o.textContent.trim() === label);
  option.click();
}

test.each([
  ["an agent's task, kept", { assignee_agent_id: 'a:1' }, null, { assigneeAgentId: 'a:1', assigneeUserId: null }],
  ["a member's task, kept", { assignee_user_id: 'u 1' }, null, { assigneeAgentId: null, assigneeUserId: 'u 1' }],
  ['an agent the meta does not list, kept', { assignee_agent_id: 'gone:2' }, null, { assigneeAgentId: 'gone:2', assigneeUserId: null }],
  ['a member chosen instead of an agent', { assignee_agent_id: 'a:1' }, 'Sam', { assigneeAgentId: null, assigneeUserId: 'u 1' }],
  ['an agent chosen for an unassigned task', {}, 'Ada', { assigneeAgentId: 'a:1', assigneeUserId: null }],
  ['unassigned chosen', { assignee_user_id: 'u 1' }, '— Unassigned', { assigneeAgentId: null, assigneeUserId: null }],
])('the editor saves the assignee: %s', async (_, assignee, picked, expected) => {
  renderTaskEditor({ id: 't-1', title: 'Task', status: 'todo', ...assignee });
  if (picked) choose('tasks-edit-assignee', picked);
  await tasksSaveFromEditor('t-1');
  const { assigneeAgentId, assigneeUserId } = sent('PUT').body;
  expect({ assigneeAgentId, assigneeUserId }).toEqual(expected);
});

test.each([
  ['Ada', '?assigneeAgentId=a%3A1', { assigneeAgentId: 'a:1' }],
  ['Sam', '?assigneeUserId=u+1', { assigneeUserId: 'u 1' }],
  ['— Unassigned only', '?unassigned=1', { unassigned: true }],
  ['All assignees', '', {}],
])('the filter "%s" asks for its tasks and clears them', async (label, query, clearBody) => {
  const picker = renderTaskPicker({ id: 'tasks-filter-assignee', value: '', options: assigneeFilterOptions() });
  document.getElementById('main-content').innerHTML = `<div class="task-root">${picker}<div id="tasks-board"></div></div>`;
  choose('tasks-filter-assignee', label);
  expect(tasksQueryString()).toBe(query);
  expect(sent('GET').path).toBe(`/app/tasks${query}`);

  vi.useFakeTimers();
  try {
    tasksConfirmClear();
    vi.advanceTimersByTime(confirmArmDelayMs);
    executeConfirmAction();
  } finally {
    vi.useRealTimers();
  }
  expect(sent('POST').body).toEqual(clearBody);
});
