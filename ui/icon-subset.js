// Keeps only the icon classes the page names. The icon font's stylesheet
// holds some two thousand classes; the page uses a few dozen, each written
// out in full ("bi-...") in its markup or scripts, so the rest are dropped at
// build time and the stylesheet the page waits for stays small.
import fs from 'node:fs';
import path from 'node:path';

function sourceFiles(dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...sourceFiles(full));
    else if (/\.(js|html|css)$/.test(entry.name)) out.push(full);
  }
  return out;
}

export function usedIconClasses(root) {
  const names = new Set();
  for (const file of [path.join(root, 'index.html'), ...sourceFiles(path.join(root, 'src'))]) {
    for (const match of fs.readFileSync(file, 'utf8').matchAll(/\bbi-[a-z0-9-]+/g)) names.add(match[0]);
  }
  return names;
}

export function subsetIconStylesheet(css, used) {
  return css.replace(/\.(bi-[a-z0-9-]+)::before\{content:"[^"]*"\}/g, (rule, name) => (used.has(name) ? rule : ''));
}

export function iconSubset(root) {
  let used;
  return {
    name: 'qv-icon-subset',
    enforce: 'pre',
    buildStart() {
      used = usedIconClasses(root);
    },
    transform(code, id) {
      const file = id.split('?')[0];
      if (!file.endsWith('.css') || !file.includes(`${path.sep}bootstrap-icons${path.sep}`)) return null;
      return { code: subsetIconStylesheet(code, used ?? usedIconClasses(root)), map: null };
    },
  };
}
