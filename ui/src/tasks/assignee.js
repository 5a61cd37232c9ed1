// A task's assignee as the pickers and filters carry it, one text: "agent:"
// and an agent's id, "user:" and a team member's id, "unassigned:" for the
// filter's "unassigned only", the empty text for none chosen. Everything
// that builds or reads that text does it here.
export const UNASSIGNED_ONLY = 'unassigned:';

export const agentAssignee = (id) => `agent:${id}`;
export const memberAssignee = (id) => `user:${id}`;

// The assignee of a task record in that form.
export function assigneeOfTask(task) {
  if (task?.assignee_agent_id) return agentAssignee(task.assignee_agent_id);
  if (task?.assignee_user_id) return memberAssignee(task.assignee_user_id);
  return '';
}

const KINDS = new Set(['agent', 'user', 'unassigned']);

// { kind: 'agent' | 'user' | 'unassigned', id } of a value, split at its
// first ":" (an id may hold more); null for none chosen or another kind.
export function parseAssignee(value) {
  const text = String(value ?? '');
  const split = text.indexOf(':');
  if (split < 0 || !KINDS.has(text.slice(0, split))) return null;
  return { kind: text.slice(0, split), id: text.slice(split + 1) };
}
