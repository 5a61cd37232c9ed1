import { renderTaskCard, renderTaskColumns, tasksQueryString, tasksState } from '../../ui/src/tasks/board.js';

function drawCard(task) {
  const host = document.createElement('div');
  host.innerHTML = String(renderTaskCard(task));
  return host.firstElementChild;
}

beforeEach(() => {
  Object.assign(tasksState, {
    tasks: [],
    hideDone: false,
    filterAssignee: '',
    filterTag: '',
    searchQuery: '',
    meta: { agents: [{ id: 'ada', display_name: 'Ada' }], members: [{ id: 'u1', first_name: '', last_name: '', email: 'u1@x.test' }], tags: [] },
  });
});

describe('renderTaskCard', () => {
  test('shows service texts literally, its id as data, and at most three tags', () => {
    const card = drawCard({
      id: 'a"b<c>',
      title: '<img src=x onerror=alert(1)>',
      description: '**bold** & <i>',
      tags: ['<t1>', 't2', 't3', 't4'],
      assignee_agent_id: 'ada',
    });
    expect(card.dataset.taskId).toBe('a"b<c>');
    expect(card.querySelector('.task-card-title').textContent).toBe('<img src=x onerror=alert(1)>');
    expect(card.querySelector('img')).toBeNull();
    expect(card.querySelector('.task-card-desc').textContent).toBe('**bold** & <i>');
    expect(Array.from(card.querySelectorAll('.task-card-tag'), (t) => t.textContent)).toEqual(['<t1>', 't2', 't3']);
    expect(card.querySelector('.task-card-assignee').textContent).toBe('Ada');
  });

  test.each([
    ['80 characters: whole', 'x'.repeat(80), 'x'.repeat(80)],
    ['81 characters: 80 and "…"', 'x'.repeat(81), `${'x'.repeat(80)}…`],
    ['counts characters, not UTF-16 units', '😀'.repeat(81), `${'😀'.repeat(80)}…`],
  ])('description of %s', (_, description, shown) => {
    expect(drawCard({ id: '1', title: 't', description }).querySelector('.task-card-desc').textContent).toBe(shown);
  });

  test.each([
    ['an agent the meta lists', { assignee_agent_id: 'ada' }, 'Ada'],
    ['an agent it does not list', { assignee_agent_id: 'gone' }, 'Agent'],
    ['a member by e-mail', { assignee_user_id: 'u1' }, 'u1@x.test'],
    ['a member it does not list', { assignee_user_id: 'gone' }, 'Member'],
    ['nobody', {}, '— Unassigned'],
  ])('assignee: %s', (_, fields, shown) => {
    expect(drawCard({ id: '1', title: 't', ...fields }).querySelector('.task-card-assignee').textContent).toBe(shown);
  });
});

describe('renderTaskColumns', () => {
  test('counts each status, shows no task of an unknown status, and leaves out Done when hidden', () => {
    tasksState.tasks = [
      { id: '1', title: 'a', status: 'todo' },
      { id: '2', title: 'b', status: 'done' },
      { id: '3', title: 'c', status: 'archived' },
    ];
    const host = document.createElement('div');
    host.innerHTML = String(renderTaskColumns());
    expect(Array.from(host.querySelectorAll('.task-col-count'), (c) => c.textContent)).toEqual(['1', '0', '0', '1']);
    expect(host.querySelectorAll('.task-card')).toHaveLength(2);
    tasksState.hideDone = true;
    host.innerHTML = String(renderTaskColumns());
    expect(Array.from(host.querySelectorAll('.task-col-body'), (b) => b.dataset.status)).toEqual(['todo', 'doing', 'verify']);
  });
});

describe('tasksQueryString', () => {
  test.each([
    [{}, ''],
    [{ filterAssignee: 'agent:a 1' }, '?assigneeAgentId=a+1'],
    [{ filterAssignee: 'user:u&1' }, '?assigneeUserId=u%261'],
    [{ filterAssignee: 'unassigned:' }, '?unassigned=1'],
    [{ filterAssignee: 'agent:a', filterTag: 'seo', searchQuery: 'two words' }, '?assigneeAgentId=a&tag=seo&q=two+words'],
  ])('%j', (filters, expected) => {
    Object.assign(tasksState, filters);
    expect(tasksQueryString()).toBe(expected);
  });
});
