// Drawing the Agents panel with 500 agents in the real window: from the
// moment the agents reply reaches the page to the panel drawn and laid out,
// and to the first frame painted after it. The panel's 80 ms fade delay is
// taken off (it is a timer, not work). The page marks the reply
// ("qv:agents-reply") and the start of the panel's markup
// ("qv:agents-render"); a mutation observer sees the panel go in.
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

const ROUND = `const done = arguments[0];
  const main = document.getElementById('main-content');
  performance.clearMarks();
  const observer = new MutationObserver(() => {
    observer.disconnect();
    void main.offsetHeight;
    const drawn = performance.now();
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const painted = performance.now();
      const mark = (name) => performance.getEntriesByName(name).at(-1)?.startTime ?? NaN;
      done({ reply: mark('qv:agents-reply'), render: mark('qv:agents-render'), drawn, painted,
             rows: main.querySelectorAll('.agent-row').length });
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
    const r = await app.driver.executeAsyncScript(ROUND);
    if (r.rows !== AGENTS) throw new Error(`drew ${r.rows} rows`);
    samples.push({ drawn: r.drawn - r.reply - FADE_MS, painted: r.painted - r.reply - FADE_MS, markup: r.drawn - r.render });
  }
  const fmt = (v) => `${v.toFixed(1)} ms`;
  console.log(`| agents | reply to drawn panel (median of ${ROUNDS}) | reply to painted frame | panel markup and layout alone |`);
  console.log('|---|---|---|---|');
  console.log(
    `| ${AGENTS} | ${fmt(median(samples.map((s) => s.drawn)))} | ${fmt(median(samples.map((s) => s.painted)))} | ${fmt(median(samples.map((s) => s.markup)))} |`,
  );
} finally {
  await app?.quit();
  await world.stop();
}
