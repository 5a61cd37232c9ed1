// @vitest-environment node
// The page's modules import each other without a circle: each module's
// imports, followed to the end, never lead back to it. The imports are read
// from each module's syntax tree and resolved by the bundler's own resolver
// with the page's build settings, so './toast' counts as toast.js, as it
// does in the bundle.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer, parseAst } from 'vite';

const uiDir = fileURLToPath(new URL('../../ui', import.meta.url));
const srcDir = join(uiDir, 'src');
const fixtureDir = fileURLToPath(new URL('./fixtures/import-circle', import.meta.url));

let bundler;
beforeAll(async () => {
  bundler = await createServer({
    configFile: join(uiDir, 'vite.config.js'),
    root: uiDir,
    logLevel: 'silent',
    server: { middlewareMode: true, ws: false },
    optimizeDeps: { noDiscovery: true },
  });
}, 30_000);
afterAll(() => bundler?.close());

function modulesUnder(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return modulesUnder(path);
    return entry.name.endsWith('.js') ? [path] : [];
  });
}

// Every specifier a module imports or re-exports, statically or on demand
// (a dynamic import of a computed name cannot be followed and is refused).
function specifiersOf(source) {
  const found = [];
  const visit = (node) => {
    if (Array.isArray(node)) return node.forEach(visit);
    if (!node || typeof node.type !== 'string') return undefined;
    if (/^(Import|ExportNamed|ExportAll)Declaration$/.test(node.type) && node.source) found.push(node.source.value);
    if (node.type === 'ImportExpression') {
      found.push(node.source.type === 'Literal' ? node.source.value : '(a computed name)');
    }
    for (const [key, value] of Object.entries(node)) if (key !== 'source' && value && typeof value === 'object') visit(value);
    return undefined;
  };
  visit(parseAst(source));
  return found;
}

// The graph of the modules under `dir` (names relative to it), and the
// specifiers the bundler cannot resolve.
async function importGraph(dir) {
  const graph = new Map();
  const unresolved = [];
  const resolver = bundler.environments.client.pluginContainer;
  for (const file of modulesUnder(dir)) {
    const targets = [];
    for (const spec of specifiersOf(readFileSync(file, 'utf8'))) {
      const resolved = await resolver.resolveId(spec, file);
      if (!resolved) {
        unresolved.push(`${relative(dir, file)}: ${spec}`);
        continue;
      }
      const path = resolved.id.replace(/[?#].*$/, '');
      if (path.endsWith('.js') && !relative(dir, path).startsWith('..')) targets.push(relative(dir, path));
    }
    graph.set(relative(dir, file), targets);
  }
  return { graph, unresolved };
}

// Every circle of the graph, each as the path of modules that closes it.
function findCircles(graph) {
  const circles = [];
  const state = new Map(); // module -> 'open' | 'done'
  const path = [];
  const visit = (module) => {
    state.set(module, 'open');
    path.push(module);
    for (const next of graph.get(module) ?? []) {
      if (state.get(next) === 'open') circles.push([...path.slice(path.indexOf(next)), next]);
      else if (!state.has(next)) visit(next);
    }
    path.pop();
    state.set(module, 'done');
  };
  for (const module of graph.keys()) if (!state.has(module)) visit(module);
  return circles;
}

test.each([
  ['a chain', { a: ['b'], b: ['c'], c: [] }, []],
  ['two modules importing each other', { a: ['b'], b: ['a'] }, [['a', 'b', 'a']]],
  ['a longer circle', { a: ['b'], b: ['c'], c: ['a'] }, [['a', 'b', 'c', 'a']]],
])('the circle finder on %s', (_, edges, circles) => {
  expect(findCircles(new Map(Object.entries(edges)))).toEqual(circles);
});

test('imports written without their extension, static or on demand, are followed as the bundler follows them', async () => {
  const { graph, unresolved } = await importGraph(fixtureDir);
  expect(Object.fromEntries(graph)).toEqual({
    'later.js': ['markup.js'],
    'leaf.js': ['later.js'],
    'markup.js': ['toast.js'],
    'toast.js': ['markup.js'],
  });
  expect(unresolved).toEqual(['leaf.js: ./gone']);
  expect(findCircles(graph)).toEqual([['markup.js', 'toast.js', 'markup.js']]);
});

test('no module of ui/src leads back to itself through its imports, and every import resolves', async () => {
  const { graph, unresolved } = await importGraph(srcDir);
  expect(graph.size).toBeGreaterThan(20);
  expect(unresolved).toEqual([]);
  expect(findCircles(graph)).toEqual([]);
});
