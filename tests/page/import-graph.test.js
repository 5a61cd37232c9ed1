// @vitest-environment node
// The page's modules import each other without a circle: each module's
// imports, followed to the end, never lead back to it.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const srcDir = fileURLToPath(new URL('../../ui/src', import.meta.url));

function modulesUnder(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return modulesUnder(path);
    return entry.name.endsWith('.js') ? [path] : [];
  });
}

// The relative modules a source imports or re-exports (static and dynamic).
function importsOf(source) {
  const found = [];
  const pattern = /(?:\bfrom\s*|\bimport\s*\(?\s*)['"](\.{1,2}\/[^'"]+\.js)['"]/g;
  for (const match of source.matchAll(pattern)) found.push(match[1]);
  return found;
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

test('no module of ui/src leads back to itself through its imports', () => {
  const graph = new Map();
  for (const file of modulesUnder(srcDir)) {
    const name = relative(srcDir, file);
    const targets = importsOf(readFileSync(file, 'utf8')).map((spec) => relative(srcDir, resolve(dirname(file), spec)));
    graph.set(name, targets);
  }
  expect(graph.size).toBeGreaterThan(20);
  expect(findCircles(graph)).toEqual([]);
});
