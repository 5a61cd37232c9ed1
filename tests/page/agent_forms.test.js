// The agent forms' own logic: the suggested bot username, the checks before
// a request is sent and the arguments it carries, the refusal texts, and the
// role chips' hidden input.
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';

import {
  createAgentErrorText,
  createAgentRequest,
  installAgentFormListeners,
  renderRoleChips,
  repurposeRequest,
  suggestBotUsername,
  toggleRoleChip,
} from '../../ui/src/panels/agent-forms.js';

describe('suggested bot username', () => {
  it.each([
    ['Sales Assistant!', 'sales_assistant_bot'],
    ['  - -- ', 'quorvane_bot'],
    ['', 'quorvane_bot'],
    [undefined, 'quorvane_bot'],
    ['a'.repeat(40), `${'a'.repeat(28)}_bot`],
    ['Crème Brûlée', 'cr_me_br_l_e_bot'],
    ['__Ops__Desk__', 'ops_desk_bot'],
    // cut after the ends are trimmed, so a cut can end in "_"
    [`${'a'.repeat(27)} b`, `${'a'.repeat(27)}__bot`],
  ])('%j gives %s', (name, expected) => {
    const suggestion = suggestBotUsername(name);
    expect(suggestion).toBe(expected);
    expect(suggestion).toMatch(/_bot$/);
    expect(suggestion.length).toBeLessThanOrEqual(32);
  });
});

describe('Add Agent request', () => {
  const fields = { name: 'Sales Assistant', username: 'sales_assistant_bot', roles: '', description: '' };

  it.each([
    ['no name', { name: '   ' }, 'Agent name is required.'],
    ['no username', { username: '' }, 'Bot username is required.'],
    ['a username of only an at sign', { username: ' @ ' }, 'Bot username is required.'],
    ['no name and no username', { name: '', username: '' }, 'Agent name is required.'],
  ])('%s is refused', (_what, change, error) => {
    expect(createAgentRequest({ ...fields, ...change })).toEqual({ error });
  });

  it('sends trimmed values, the username without its at sign, and always a role list', () => {
    expect(createAgentRequest({ ...fields, name: ' Sales ', username: ' @sales_bot ' })).toEqual({
      args: { name: 'Sales', suggestedUsername: 'sales_bot', roleSlugs: [], confirmQuantityIncrease: false },
    });
  });

  it('leaves the ending to the service: a username without "_bot" is sent as typed', () => {
    expect(createAgentRequest({ ...fields, username: 'salesdesk' }).args.suggestedUsername).toBe('salesdesk');
  });

  it('carries the roles and a description when given', () => {
    const { args } = createAgentRequest({ ...fields, roles: ' sales, ,marketing ', description: '  Sells.  ' });
    expect(args.roleSlugs).toEqual(['sales', 'marketing']);
    expect(args.functionalityDescriptor).toBe('Sells.');
  });
});

describe('Add Agent refusals', () => {
  it.each([
    ['QUANTITY_CONFIRM:2:3', 'This will increase your subscription from 2 to 3 agents. Please confirm on the dashboard.'],
    ['QUANTITY_CONFIRM:', 'This will increase your subscription from ? to ? agents. Please confirm on the dashboard.'],
    ['QUANTITY_CONFIRM:5', 'This will increase your subscription from 5 to ? agents. Please confirm on the dashboard.'],
    ['Username taken <b>x</b>', 'Username taken <b>x</b>'],
    ['TELEGRAM_REQUIRED', null],
    ['telegram_required', 'telegram_required'],
  ])('%s', (error, text) => {
    expect(createAgentErrorText(error)).toBe(text);
  });
});

describe('repurpose request', () => {
  it.each([
    ['only the name', { name: ' Ada ' }, { agentId: 'a1', name: 'Ada' }],
    ['roles, description and reset', { name: 'Ada', roles: 'sales,legal', description: ' Does. ', resetIdentity: true },
      { agentId: 'a1', name: 'Ada', roleSlugs: ['sales', 'legal'], functionalityDescriptor: 'Does.', resetIdentity: true }],
    ['reset not ticked', { name: 'Ada', resetIdentity: false }, { agentId: 'a1', name: 'Ada' }],
  ])('%s', (_what, values, args) => {
    expect(repurposeRequest({ agentId: 'a1', ...values })).toEqual({ args });
  });

  it('refuses an empty name', () => {
    expect(repurposeRequest({ agentId: 'a1', name: ' ' })).toEqual({ error: 'Agent name is required.' });
  });
});

describe('role chips', () => {
  beforeAll(() => installAgentFormListeners());
  beforeEach(() => {
    document.body.innerHTML = '<div id="chips"></div><input type="hidden" id="roles">';
  });
  const value = () => document.getElementById('roles').value;
  const chips = () => [...document.querySelectorAll('#chips .role-chip')];

  // The roles the service knows, in the order the form offers them: slug
  // (sent) and label (shown).
  const ROLES = `
    generalist                            Generalist
    personal-assistant                    Personal Assistant
    sales                                 Sales
    marketing                             Marketing
    customer-experience                   Customer Service
    product                               Product
    engineering                           Engineering
    design                                Design
    finance                               Finance
    human-resources                       Human Resources
    operations                            Operations
    legal                                 Legal
    information-technology                IT
    data-analytics-business-intelligence  Data & Analytics
    information-security-cybersecurity    Cybersecurity
    business-development                  Business Development
    research-and-development              R&D
    procurement                           Procurement
    supply-chain-logistics                Supply Chain
    quality-assurance                     QA
    corporate-strategy                    Strategy
    corporate-communications-pr           PR & Comms
    risk-management                       Risk Management
    facilities-administration             Admin & Facilities`
    .trim()
    .split('\n')
    .map((line) => line.trim().split(/\s{2,}/));

  it('draws the 24 roles and selects the known slugs given, in table order', () => {
    renderRoleChips('chips', 'roles', ['legal', 'unknown-role', 'sales']);
    expect(chips().map((c) => [c.dataset.slug, c.textContent])).toEqual(ROLES);
    expect(value()).toBe('sales,legal');
  });

  it('keeps the hidden input in table order as chips are clicked', () => {
    renderRoleChips('chips', 'roles');
    expect(value()).toBe('');
    document.querySelector('[data-slug="legal"]').click();
    document.querySelector('[data-slug="generalist"]').click();
    expect(value()).toBe('generalist,legal');
    document.querySelector('[data-slug="legal"]').click();
    expect(value()).toBe('generalist');
  });

  it('ignores a slug that has no chip', () => {
    renderRoleChips('chips', 'roles', ['sales']);
    toggleRoleChip('chips', 'roles', 'no-such-role');
    expect(value()).toBe('sales');
  });

  it('a redraw replaces the selection whole', () => {
    renderRoleChips('chips', 'roles', ['sales']);
    renderRoleChips('chips', 'roles', ['design']);
    expect(value()).toBe('design');
    expect(chips().filter((c) => c.classList.contains('active'))).toHaveLength(1);
  });
});
