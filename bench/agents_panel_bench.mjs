// Drawing the Agents panel with 500 agents in the real window: from the
// moment the agents reply reaches the page ("qv:agents-reply", marked by the
// page) to the panel drawn and laid out, to the first frame painted after
// it, and to the last of the rows that follow the first screenful in place.
// The panel's 80 ms fade delay is taken off (a timer, not work). Mutation
// observers see the panel and its later rows go in.
import { baseRoutes } from '../tests/e2e/harness/routes.mjs';
import { launchSignedIn } from '../tests/e2e/harness/session.mjs';
import { waitForPage } from '../tests/e2e/harness/screens.mjs';
import { startWorld } from '../tests/e2e/harness/world.mjs';

const AGENTS = 500;
const ROUNDS = Number(process.env.QV_BENCH_ROUNDS ?? 7) * 5;
const FADE_MS = 80;

function agent(i) {
  const ready = i % 3 !== 0;
  return {
    id: `agent-${i}`,
    display_name: `Agent number ${i} <of the team>`,
    agent_nickname: `nick-${i}`,
    status: ready ? 'active' : 'provisioning',
    setup_step: ready ? 'active' : 'server',
    agent_id: ready ? `run-${i}` : null,
    bot_username: i % 2 ? `agent_${i}_bot` : null,
    role_slugs: ['sales'],
    functionality_descriptor: 'Answers questions about the product.',
  };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const ROUND = `const [total, done] = arguments;
  const main = document.getElementById('main-content');
  const rows = () => main.querySelectorAll('.agent-row').length;
  const mark = (name) => performance.getEntriesByName(name).at(-1)?.startTime ?? NaN;
  performance.clearMarks();
  const result = {};
  const finish = () => {
    result.reply = mark('qv:agents-reply');
    result.render = mark('qv:agents-render');
    done(result);
  };
  let observer = new MutationObserver(() => {
    observer.disconnect();
    void main.offsetHeight;
    result.drawn = performance.now();
    requestAnimationFrame(() => requestAnimationFrame(() => {
      result.painted = performance.now();
      if (rows() === total) {
        result.filled = result.drawn;
        finish();
        return;
      }
      observer = new MutationObserver(() => {
        if (rows() < total) return;
        observer.disconnect();
        void main.offsetHeight;
        result.filled = performance.now();
        finish();
      });
      observer.observe(main.querySelector('.agents-list'), { childList: true });
    }));
  });
  observer.observe(main, { childList: true });
  window.refreshAgents();`;

const world = await startWorld({
  routes: baseRoutes([{ method: 'GET', path: '/desktop/agents', body: { ok: true, agents: Array.from({ length: AGENTS }, (_, i) => agent(i)) } }]),
});
let app;
try {
  app = await launchSignedIn(world);
  await waitForPage(app.driver, `return document.querySelectorAll('#main-content .agent-row').length === ${AGENTS}`, 'the first drawing');
  const samples = [];
  for (let i = 0; i < ROUNDS; i++) {
    const r = await app.driver.executeAsyncScript(ROUND, AGENTS);
    samples.push({
      drawn: r.drawn - r.reply - FADE_MS,
      painted: r.painted - r.reply - FADE_MS,
      filled: r.filled - r.reply - FADE_MS,
    });
  }
  const fmt = (v) => `${v.toFixed(1)} ms`;
  const med = (key) => fmt(median(samples.map((s) => s[key])));
  console.log(`| agents | reply to drawn panel (median of ${ROUNDS}) | reply to painted frame | reply to all rows in place |`);
  console.log('|---|---|---|---|');
  console.log(`| ${AGENTS} | ${med('drawn')} | ${med('painted')} | ${med('filled')} |`);
} finally {
  await app?.quit();
  await world.stop();
}
