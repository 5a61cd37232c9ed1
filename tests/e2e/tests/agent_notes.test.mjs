// Repurposing an agent and its notes in the real window.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  addRoutes,
  agentsShown,
  baseRoutes,
  click,
  doubleRequests,
  jsonBody,
  invoke,
  pageTimersDue,
  screenshot,
  signedInWorld,
  textOf,
  waitForPage,
  waitHidden,
  waitForRequests,
  waitVisible,
  chooseAgentAction,
  waitForToast,
} from '../harness/index.mjs';

const AGENTS = [
  {
    id: 'agent-ada',
    display_name: 'Ada',
    status: 'active',
    setup_step: 'active',
    agent_id: 'run-1',
    bot_username: 'ada_bot',
    role_slugs: ['sales', 'not-a-listed-role'],
    functionality_descriptor: 'Answers leads.',
  },
  { id: 'agent-slow', display_name: 'Slow', status: 'provisioning', setup_step: 'server', agent_id: null },
];

const NOTES = [
  { id: 'n-1', content: 'First line\nsecond <b>line</b>', created_at: '2026-12-01T09:30:00Z', created_by_email: 'ada@quorvane.test', can_delete: true },
  { id: 'n-2', content: 'Kept by the admin', created_at: null, created_by_email: 'admin@quorvane.test', can_delete: false },
  { id: `n"'3`, content: '<img src=x onerror="window.__qvInjected=1">', created_at: null, created_by_email: null },
];
const SLOW_NOTES = [{ id: 's-1', content: 'A note of the slow agent' }];
const SLOW_MS = 1500;

const notesPath = (agent) => `/app/team/agents/${agent}/notes`;

const routes = () =>
  baseRoutes([
    { method: 'GET', path: '/desktop/agents', body: { ok: true, agents: AGENTS } },
    { method: 'POST', path: '/app/team/agents/agent-ada/repurpose', body: { ok: true } },
    { method: 'GET', path: notesPath('agent-ada'), body: { ok: true, notes: NOTES } },
    { method: 'GET', path: notesPath('agent-slow'), delay_ms: SLOW_MS, body: { ok: true, notes: SLOW_NOTES } },
    { method: 'POST', path: notesPath('agent-ada'), body: { ok: true } },
    { method: 'DELETE', path: `${notesPath('agent-ada')}/n"'3`, body: { ok: true } },
    { method: 'DELETE', path: `${notesPath('agent-ada')}/n-1`, status: 403, body: { error: 'Not <yours>' } },
  ]);

const NOTE_ITEMS = `return [...document.querySelectorAll('#notes-list .note-item')].map((n) => ({
  id: n.id,
  content: n.querySelector('.note-content').textContent,
  meta: n.querySelector('.note-meta').textContent.trim(),
  deletable: Boolean(n.querySelector('.note-delete-btn')),
}));`;

const notesShown = (driver) => driver.executeScript(NOTE_ITEMS);

describe('repurpose and notes', () => {
  const { world, app } = signedInWorld({ routes }, { ready: agentsShown, freshRequests: true });

  it('the repurpose form starts from the agent and sends the changes with a reset identity', async () => {
    await chooseAgentAction(app.driver, 'agent-ada', 'repurpose');
    await waitVisible(app.driver, '#modal-repurpose-agent');
    const form = await app.driver.executeScript(
      `return {
         name: document.getElementById('repurpose-name').value,
         roles: document.getElementById('repurpose-roles').value,
         active: [...document.querySelectorAll('#repurpose-roles-chips .role-chip.active')].map((c) => c.textContent),
         desc: document.getElementById('repurpose-desc').value,
         reset: document.getElementById('repurpose-reset-identity').checked,
       };`,
    );
    assert.deepEqual(form, { name: 'Ada', roles: 'sales', active: ['Sales'], desc: 'Answers leads.', reset: false });
    await screenshot(world, app.driver, 'repurpose-agent');

    await app.driver.executeScript(
      `document.getElementById('repurpose-name').value = '  Ada Two ';
       document.querySelector('#repurpose-roles-chips [data-slug="legal"]').click();
       document.querySelector('#repurpose-roles-chips [data-slug="generalist"]').click();
       document.getElementById('repurpose-reset-identity').click();`,
    );
    await click(app.driver, '#repurpose-submit-btn');
    await waitHidden(app.driver, '#modal-repurpose-agent');
    await waitForToast(app.driver, 'Agent updated successfully', { kind: 'success' });
    const [sent] = await doubleRequests(world, { path: '/app/team/agents/agent-ada/repurpose' });
    assert.deepEqual(jsonBody(sent), {
      agentName: 'Ada Two',
      roleSlugs: ['generalist', 'sales', 'legal'],
      functionalityDescriptor: 'Answers leads.',
      resetIdentity: true,
    });
    await waitForRequests(world, { path: '/desktop/agents' }, 1, 'the agents reload');
  });

  it('a repurpose without roles or description sends neither', async () => {
    await chooseAgentAction(app.driver, 'agent-slow', 'repurpose');
    await waitVisible(app.driver, '#modal-repurpose-agent');
    await addRoutes(world, { method: 'POST', path: '/app/team/agents/agent-slow/repurpose', status: 422, body: { error: 'Name <taken>' } });
    await click(app.driver, '#repurpose-submit-btn');
    await waitForPage(app.driver, 'return document.getElementById("repurpose-error").textContent', 'the error line');
    assert.equal(await textOf(app.driver, '#repurpose-error'), 'Name <taken>');
    const [sent] = await doubleRequests(world, { path: '/app/team/agents/agent-slow/repurpose' });
    assert.deepEqual(jsonBody(sent), { agentName: 'Slow' });
    await click(app.driver, '#modal-repurpose-agent .btn-secondary');
  });

  it('lists the notes as text, with delete buttons where allowed', async () => {
    await chooseAgentAction(app.driver, 'agent-ada', 'notes');
    await waitVisible(app.driver, '#modal-agent-notes .note-item');
    const shown = await notesShown(app.driver);
    assert.deepEqual(
      shown.map(({ id, content, deletable }) => ({ id, content, deletable })),
      [
        { id: 'note-n-1', content: 'First line\nsecond <b>line</b>', deletable: true },
        { id: 'note-n-2', content: 'Kept by the admin', deletable: false },
        { id: `note-n"'3`, content: '<img src=x onerror="window.__qvInjected=1">', deletable: true },
      ],
    );
    assert.match(shown[0].meta, / · ada@quorvane\.test$/);
    // Without a time the e-mail keeps its separator.
    assert.equal(shown[1].meta, '· admin@quorvane.test');
    assert.equal(shown[2].meta, '');
    assert.equal(await app.driver.executeScript('return document.querySelectorAll("#notes-list img, #notes-list b").length'), 0);
    assert.equal(await app.driver.executeScript('return window.__qvInjected'), null);
    await screenshot(world, app.driver, 'agent-notes');
  });

  it('adds a note, and refuses an empty one', async () => {
    await app.driver.executeScript(
      `const input = document.getElementById('notes-new-input');
       input.value = '   ';
       input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));`,
    );
    assert.equal(await textOf(app.driver, '#notes-error'), 'Note text is required.');
    assert.equal((await doubleRequests(world, { method: 'POST', path: notesPath('agent-ada') })).length, 0);

    await app.driver.executeScript("document.getElementById('notes-new-input').value = '  Call back on Friday  ';");
    await click(app.driver, '#notes-add-btn');
    await waitForRequests(world, { method: 'GET', path: notesPath('agent-ada') }, 1, 'the list reload');
    const [added] = await doubleRequests(world, { method: 'POST', path: notesPath('agent-ada') });
    assert.deepEqual(jsonBody(added), { content: 'Call back on Friday' });
    await waitForPage(app.driver, 'return document.getElementById("notes-new-input").value === "" && document.getElementById("notes-add-btn").textContent === "Add Note"', 'the cleared form');
    assert.equal(await textOf(app.driver, '#notes-error'), '');
  });

  it('deletes a note by an id with quotes; a refused delete shows a toast', async () => {
    await waitVisible(app.driver, '#notes-list .note-item');
    await app.driver.executeScript(`[...document.querySelectorAll('.note-delete-btn')].find((b) => b.dataset.noteId === arguments[0]).click();`, `n"'3`);
    await waitForRequests(world, { method: 'GET', path: notesPath('agent-ada') }, 1, 'the list reload');
    const [deleted] = await doubleRequests(world, { method: 'DELETE' });
    assert.equal(deleted.target, '/app/team/agents/agent-ada/notes/n%22%273');

    await waitVisible(app.driver, '#notes-list .note-delete-btn');
    await app.driver.executeScript(`document.querySelector('.note-delete-btn[data-note-id="n-1"]').click();`);
    await waitForToast(app.driver, 'Failed to delete note: Not <yours>', { kind: 'error' });
    assert.equal(await app.driver.executeScript('return document.querySelectorAll("#notes-list .note-item").length'), 3);
    await click(app.driver, '#modal-agent-notes .btn-secondary');
  });

  it('a late list of another agent is not drawn', async () => {
    await chooseAgentAction(app.driver, 'agent-slow', 'notes');
    await waitForRequests(world, { path: notesPath('agent-slow') }, 1, 'the slow request');
    await click(app.driver, '#modal-agent-notes .btn-secondary');
    await chooseAgentAction(app.driver, 'agent-ada', 'notes');
    await waitVisible(app.driver, '#notes-list .note-item');
    // The same slow list, asked after the page's: once it answers, the
    // page's has answered too, and a turn later the page has handled it.
    assert.equal((await invoke(app.driver, 'list_agent_notes', { agentId: 'agent-slow' })).ok, true);
    await pageTimersDue(app.driver, 0);
    assert.deepEqual((await notesShown(app.driver)).map((n) => n.id), ['note-n-1', 'note-n-2', `note-n"'3`]);
    assert.equal(await app.driver.executeScript('return document.getElementById("notes-agent-id").value'), 'agent-ada');
  });
});
