// The layer check's judge (tests/layers/check_includes.sh says what it
// holds the tree to). Each file of src/ is run through the build's own
// compile line for it, preprocessed only, and judged on what the compiler
// says it opened and on the text it produced:
//
// - The compile line is the build's (compile_commands.json), with only what
//   makes an object file taken out: -c, -o FILE, and the dependency-output
//   flags that name the build's files (-M, -MM, -MD, -MMD, -MF, -MT, -MQ,
//   -MP, -MG, -Wp,-M…). Every other word stays as given, in its place:
//   -include and -imacros, joined forms (-include…, -isystem…), @response
//   files, the flags that define macros (-O2, -fPIC, -fsanitize=…), the
//   precompiled-header ones. It runs in the compile's own folder, so that
//   relative paths mean what they mean to the build. A file the build
//   compiles is judged with each of its own lines; any other (a header, a
//   file no target lists) alone, as C++, with a line it is compiled under
//   (see "Then every other file" below). A file whose name holds a line
//   break cannot be named to the compiler's outputs and fails.
// - What it opened is the compiler's full dependency output (-MD -MF, every
//   file, system ones and those given by -include or -imacros included), in
//   the order it opened them. Its -H listing only names the header whose
//   directive brought a file in ("through …"); a file it does not list came
//   from the compile line.
// - The class-declaration rule reads the preprocessed text of the file
//   itself (-E, the lines its line markers give to the file, not to what it
//   includes): comments are gone, continued lines joined, macros expanded
//   and what #if leaves out is out. A class or struct named there without
//   being defined (`class X;`, `friend class X;`, `void f(class X*)`, the
//   same through a macro) is a declaration. Where a class is defined is read
//   the same way from every file this run judges; when the run is given
//   files, the other files of src/ are read as text for it (a definition
//   that only a macro spells is not seen there, and declarations of that
//   class then pass). Not seen at all: a qualified name (`class a::X`)
//   and a template's (`class X<T>`), which declare nothing new, a `class`
//   inside a template's parameter list (a parameter), and a line that a
//   macro turns into a line marker.
//
//   node tests/layers/check_includes.mjs <source folder> <build folder> [file or folder...]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [treeArg, buildArg, ...fileArgs] = process.argv.slice(2);
const reports = [];
const say = (line) => reports.push(line);
let failed = false;
const fail = (line) => {
  failed = true;
  say(line);
};

function realOr(p) {
  try {
    return fs.realpathSync.native(p);
  } catch {
    return path.resolve(p);
  }
}
const under = (p, folder) => p.startsWith(folder.endsWith('/') ? folder : `${folder}/`);

let tree;
let build;
try {
  tree = fs.realpathSync.native(treeArg);
  build = fs.realpathSync.native(buildArg);
} catch (error) {
  process.stderr.write(`${error.message}\n`);
  process.exit(1);
}
const src = path.join(tree, 'src');
const table = path.join(src, 'layers.txt');

// The floors of src/layers.txt, by entry.
const floor = new Map();
for (const line of fs.readFileSync(table, 'utf8').split('\n')) {
  const [entry, level] = line.trim().split(/\s+/);
  if (!entry || entry.startsWith('#')) continue;
  floor.set(entry, Number(level));
}
for (const name of fs.readdirSync(src).sort()) {
  if (name === 'layers.txt') continue;
  if (!floor.has(name)) fail(`src/${name} has no floor in src/layers.txt`);
}

// The build's compiles of src/.
const commandsFile = path.join(build, 'compile_commands.json');
let home = '';
try {
  home = /^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$/m.exec(fs.readFileSync(path.join(build, 'CMakeCache.txt'), 'utf8'))?.[1] ?? '';
} catch {
  // said below
}
if (!fs.existsSync(commandsFile) || !home) {
  process.stderr.write(`${build} is no configured build folder (no compile_commands.json or CMakeCache.txt)\n`);
  process.exit(1);
}
// The build's src/, as its compile lines spell it and as it really is: its
// paths are this tree's src/ (the build may be one of another copy).
const homeSrcs = [...new Set([path.join(home, 'src'), path.join(realOr(home), 'src')])];
const homes = [...new Set([path.resolve(home), realOr(home)])];
const moveIntoTree = (p) => {
  for (const homeSrc of homeSrcs) {
    if (p === homeSrc) return src;
    if (under(p, homeSrc)) return src + p.slice(homeSrc.length);
  }
  return p;
};
// The same inside a word of a compile line (a joined flag's value too).
const moveWord = (word) => {
  for (const homeSrc of homeSrcs) {
    const at = word.indexOf(homeSrc);
    if (at < 0) continue;
    const after = word[at + homeSrc.length];
    if (after === undefined || after === '/') return word.slice(0, at) + src + word.slice(at + homeSrc.length);
  }
  return word;
};

// A command as the POSIX shell that runs it splits it into words.
function shellWords(command) {
  const words = [];
  let word = null;
  for (let i = 0; i < command.length; i++) {
    const c = command[i];
    if (/\s/.test(c)) {
      if (word !== null) words.push(word);
      word = null;
    } else if (c === "'") {
      const end = command.indexOf("'", i + 1);
      word = (word ?? '') + command.slice(i + 1, end < 0 ? undefined : end);
      i = end < 0 ? command.length : end;
    } else if (c === '"') {
      word ??= '';
      for (i++; i < command.length && command[i] !== '"'; i++) {
        if (command[i] === '\\' && '$`"\\\n'.includes(command[i + 1] ?? '')) i++;
        word += command[i];
      }
    } else if (c === '\\') {
      word = (word ?? '') + (command[++i] ?? '');
    } else {
      word = (word ?? '') + c;
    }
  }
  if (word !== null) words.push(word);
  return words;
}

const SOURCE = Symbol('source');
const dropAlone = new Set(['-c', '-M', '-MM', '-MD', '-MMD', '-MP', '-MG']);
const dropWithValue = new Set(['-o', '-MF', '-MT', '-MQ']);
// A compile line without what makes an object file, the source's place kept.
function judgingLine(words, directory, file) {
  const source = path.resolve(directory, file);
  const line = [];
  let sourceSeen = false;
  for (let i = 1; i < words.length; i++) {
    const word = words[i];
    if (dropAlone.has(word) || word.startsWith('-Wp,-M')) continue;
    if (dropWithValue.has(word)) {
      i++;
      continue;
    }
    if (/^-(o|MF|MT|MQ)./.test(word)) continue;
    if (!sourceSeen && !word.startsWith('-') && path.resolve(directory, word) === source) {
      line.push(SOURCE);
      sourceSeen = true;
      continue;
    }
    line.push(moveWord(word));
  }
  if (!sourceSeen) line.push(SOURCE);
  return [words[0], ...line];
}

const compiles = JSON.parse(fs.readFileSync(commandsFile, 'utf8'));
const byFile = new Map(); // file of src/ -> its lines
const byEntry = new Map(); // entry of src/ -> the lines of its compiles
const every = new Map(); // every line
const compileFolders = new Set();
const addLine = (map, key, line) => {
  if (!map.has(key)) map.set(key, new Map());
  map.get(key).set(JSON.stringify(line), line);
};
for (const compile of compiles) {
  const file = moveIntoTree(path.resolve(compile.directory, compile.file));
  if (!under(file, src)) continue;
  const words = compile.arguments ?? shellWords(compile.command);
  const line = { directory: compile.directory, words: judgingLine(words, compile.directory, compile.file) };
  compileFolders.add(realOr(compile.directory));
  addLine(byFile, file, line);
  addLine(byEntry, path.relative(src, file).split('/')[0], line);
  every.set(JSON.stringify(line), line);
}
if (every.size === 0) {
  process.stderr.write(`${commandsFile} holds no compile of src/\n`);
  process.exit(1);
}

// The files to judge: those given, or every source and header of src/.
const judged = /\.(c|cc|cp|cpp|cxx|c\+\+|h|hh|hp|hpp|hxx|h\+\+|inc|inl|ipp|tpp|tcc|ixx|cppm)$/i;
function walk(folder) {
  const found = [];
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) found.push(...walk(full));
    else if (entry.isFile() && judged.test(entry.name)) found.push(full);
  }
  return found;
}
// A folder given stands for every source and header in it.
const byName = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
const isFolder = (p) => fs.statSync(p, { throwIfNoEntry: false })?.isDirectory();
const files = fileArgs.length
  ? fileArgs
      .map((f) => realOr(path.resolve(tree, f)))
      .flatMap((f) => (isFolder(f) ? walk(f).sort(byName) : [f]))
  : walk(src).sort(byName);

const shown = (p) => (under(p, tree) ? path.relative(tree, p) : p);
const relOf = (file) => path.relative(src, file);
const entryOf = (file) => relOf(file).split('/')[0];

// One run of the compiler: the file preprocessed with `line`, its
// dependency output, its -H listing and messages, its own text.
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'layers-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));
let runs = 0;
function preprocess(file, line, ownLine) {
  const deps = path.join(work, `${runs++}.d`);
  const args = [];
  for (const word of line.words.slice(1)) {
    if (word === SOURCE) args.push(...(ownLine ? [file] : ['-x', 'c++', file]));
    else args.push(word);
  }
  args.push('-E', '-MD', '-MF', deps, '-MT', 'x', '-H', '-fpch-deps', '-w', '-o', '-');
  return new Promise((resolve) => {
    const child = spawn(line.words[0], args, { cwd: line.directory, stdio: ['ignore', 'pipe', 'pipe'] });
    const own = new OwnText();
    let messages = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => own.feed(chunk));
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => {
      messages += chunk;
    });
    const ended = (status, signal) => {
      let opened = [];
      try {
        opened = dependencies(fs.readFileSync(deps, 'utf8')).map((p) => path.resolve(line.directory, p));
      } catch {
        // no dependency output: the compiler could not start or read it
      }
      resolve({ ok: status === 0, status: status ?? signal, messages, opened, own: own.finish(), directory: line.directory });
    };
    // A compiler that cannot be started says so once, and ends the run.
    child.on('error', (error) => {
      messages += `${line.words[0]}: ${error.message}\n`;
      if (child.pid === undefined) ended(null, 'not started');
    });
    child.on('close', ended);
  });
}

// The files of a make rule as the compiler writes them (one target "x"):
// white space ends a name unless an odd run of backslashes escapes it,
// "\#" is "#" and "$$" is "$".
function dependencies(rule) {
  const names = [];
  let name = '';
  const end = () => {
    if (name) names.push(name);
    name = '';
  };
  let i = rule.indexOf(':') + 1;
  while (i < rule.length) {
    const c = rule[i];
    if (c === '\\') {
      let run = 0;
      while (rule[i] === '\\') {
        run++;
        i++;
      }
      const next = rule[i];
      if (next === ' ' || next === '\t' || next === '\n') {
        name += '\\'.repeat(Math.floor(run / 2));
        if (run % 2 && next !== '\n') name += next;
        else end();
        i++;
      } else if (next === '#') {
        name += `${'\\'.repeat(run - 1)}#`;
        i++;
      } else {
        name += '\\'.repeat(run);
      }
    } else if (c === '$' && rule[i + 1] === '$') {
      name += '$';
      i += 2;
    } else if (c === ' ' || c === '\t' || c === '\n' || c === '\r') {
      end();
      i++;
    } else {
      name += c;
      i++;
    }
  }
  end();
  return names;
}

// The lines that the preprocessor's line markers give to the file itself
// (depth 0: not inside a file it includes, nor one the compile line
// includes), with their line numbers, fed in pieces as they come.
class OwnText {
  constructor() {
    this.rest = '';
    this.depth = 0;
    this.number = 1;
    this.lines = [];
  }
  feed(chunk) {
    // Most of the text is that of included files: only lines of the file
    // itself and line markers are cut out and looked at.
    const text = this.rest + chunk;
    let at = 0;
    for (;;) {
      const end = text.indexOf('\n', at);
      if (end < 0) break;
      if (this.depth === 0 || text.charCodeAt(at) === 35) this.take(text.slice(at, end));
      at = end + 1;
    }
    this.rest = text.slice(at);
  }
  take(text) {
    const marker = text.charCodeAt(0) === 35 && /^# (\d+) "(?:[^"\\]|\\.)*"((?: \d+)*)$/.exec(text);
    if (marker) {
      const flags = marker[2].trim().split(' ');
      if (flags.includes('1')) this.depth++;
      else if (flags.includes('2')) this.depth = Math.max(0, this.depth - 1);
      if (this.depth === 0) this.number = Number(marker[1]);
      return;
    }
    if (this.depth === 0) {
      if (!/^\s*#\s*pragma\b/.test(text)) this.lines.push({ number: this.number, text });
      this.number++;
    }
  }
  finish() {
    if (this.rest) this.take(this.rest);
    return this.lines;
  }
}

// The -H listing: each file it names, with the file whose directive
// brought it in ('' for the file judged), the first time.
function openedBy(messages, directory) {
  const by = new Map();
  const stack = [];
  for (const text of messages.split('\n')) {
    const m = /^(\.+) (.*)$/.exec(text);
    if (!m) continue;
    const depth = m[1].length;
    const file = judgedPath(path.resolve(directory, m[2]));
    stack[depth] = file;
    if (!by.has(file)) by.set(file, depth === 1 ? '' : stack[depth - 1]);
  }
  return by;
}
const judgedPath = (p) => moveIntoTree(realOr(p));

// The compiler's messages without its -H listing.
const compilerMessages = (messages) =>
  messages
    .split(/^Multiple include guards may be useful for:$/m)[0]
    .split('\n')
    .filter((l) => l && !/^\.+ /.test(l));

// Tokens of C++ text, each with its line: identifiers, punctuation, and
// literals (whose content is not code).
const tokenRe =
  /\s+|((?:u8|u|U|L)?R"([^()\\\s]{0,16})\([\s\S]*?\)\2")|("(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*')|([A-Za-z_]\w*)|(\.?\d(?:[\w.]|'\w)*)|(::|\[\[|\]\]|>>|\S)/y;
function tokens(lines) {
  const text = lines.map((l) => l.text).join('\n');
  const starts = [];
  let at = 0;
  for (const l of lines) {
    starts.push(at);
    at += l.text.length + 1;
  }
  const lineAt = (offset) => {
    let lo = 0;
    let hi = starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (starts[mid] <= offset) lo = mid;
      else hi = mid - 1;
    }
    return lines[lo]?.number ?? 0;
  };
  const found = [];
  tokenRe.lastIndex = 0;
  while (tokenRe.lastIndex < text.length) {
    const offset = tokenRe.lastIndex;
    const m = tokenRe.exec(text);
    if (!m) break;
    if (m[1] || m[3] || m[5]) found.push({ kind: 'literal', v: '', line: lineAt(offset) });
    else if (m[4]) found.push({ kind: 'name', v: m[4], line: lineAt(offset) });
    else if (m[6]) found.push({ kind: 'punct', v: m[6], line: lineAt(offset) });
  }
  return found;
}

// The classes a text defines and those it names without defining them.
function classNames(toks) {
  const defined = new Set();
  const declared = [];
  // Template parameter lists: `class T` there is a parameter.
  const inParameters = new Array(toks.length).fill(false);
  for (let i = 0; i < toks.length; i++) {
    if (toks[i].v !== 'template' || toks[i + 1]?.v !== '<') continue;
    let angle = 0;
    let nest = 0;
    let j = i + 1;
    for (; j < toks.length; j++) {
      const v = toks[j].v;
      if (v === '(' || v === '[' || v === '{') nest++;
      else if (v === ')' || v === ']' || v === '}') nest--;
      else if (nest === 0 && v === '<') angle++;
      else if (nest === 0 && v === '>') angle--;
      else if (nest === 0 && v === '>>') angle -= 2;
      inParameters[j] = true;
      if (angle <= 0 || nest < 0) break;
    }
    i = j;
  }
  const skipBalanced = (j) => {
    let nest = 0;
    for (; j < toks.length; j++) {
      if (toks[j].v === '(') nest++;
      else if (toks[j].v === ')' && --nest === 0) return j + 1;
    }
    return j;
  };
  for (let i = 0; i < toks.length; i++) {
    const t = toks[i];
    if (t.kind !== 'name' || !['class', 'struct', 'union'].includes(t.v) || inParameters[i]) continue;
    if (toks[i - 1]?.v === 'enum') continue;
    let j = i + 1;
    for (;;) {
      if (toks[j]?.v === '[[') {
        while (j < toks.length && toks[j].v !== ']]') j++;
        j++;
      } else if (['alignas', '__attribute__', '__declspec'].includes(toks[j]?.v) && toks[j + 1]?.v === '(') {
        j = skipBalanced(j + 1);
      } else {
        break;
      }
    }
    const name = toks[j];
    if (name?.kind !== 'name' || toks[j + 1]?.v === '::') continue;
    let next = toks[j + 1]?.v;
    if (next === 'final') next = toks[j + 2]?.v;
    if (next === '{' || next === ':') defined.add(name.v);
    else if (next !== '<') declared.push({ name: name.v, line: name.line });
  }
  return { defined, declared };
}

// Where a class is defined, read from a file's text (for the files of src/
// that this run does not preprocess).
function definedInText(file) {
  const defined = new Set();
  let text;
  try {
    text = fs.readFileSync(file, 'latin1');
  } catch {
    return defined;
  }
  for (const m of text.matchAll(/\b(?:class|struct|union)\s+(?:\w+\s*::\s*)*(\w+)\s*(?:final\s*)?(?:\{|:(?!:))/g)) defined.add(m[1]);
  return defined;
}

// Runs `jobs` (functions giving promises), as many at once as there are
// processors, the heaviest first (by `weight`, so that no long one starts
// last and keeps the others waiting).
async function pool(weighted) {
  const jobs = weighted.sort((a, b) => b.weight - a.weight).map((w) => w.job);
  const results = new Array(jobs.length);
  let next = 0;
  const worker = async () => {
    while (next < jobs.length) {
      const n = next++;
      results[n] = await jobs[n]();
    }
  };
  await Promise.all(Array.from({ length: Math.min(jobs.length, os.availableParallelism?.() ?? os.cpus().length) }, worker));
  return results;
}

// First the files the build compiles, each with each of its own lines.
// Then every other file alone, with one line: that of a compile that opened
// it (its own entry's if one did), else the first of its entry's lines (of
// every line when the entry has none) that reads it, the lines of the
// compiles that compile the most files first; read by none, it cannot be
// read. A line borrowed so is not the file's own: what the compile line
// itself brings in (-include, -imacros, directly or in a response file,
// found by reading an empty file with it) is judged with the files it
// compiles, not with the file.
const runsOf = files.map(() => []);
const openedUnder = new Map(); // file of src/ -> the lines of the compiles that opened it
const compiledCount = new Map(); // line key -> how many files it compiles
for (const lines of byFile.values()) for (const key of lines.keys()) compiledCount.set(key, (compiledCount.get(key) ?? 0) + 1);
const ranked = (lines) => [...lines.entries()].sort(([a], [b]) => (compiledCount.get(b) ?? 0) - (compiledCount.get(a) ?? 0));
const givenByLine = new Map(); // line key -> promise of the files the line itself opens
const givenBy = (key, line) => {
  if (!givenByLine.has(key)) {
    givenByLine.set(
      key,
      preprocess('/dev/null', line, false).then((run) => new Set(run.opened.slice(1).map(judgedPath))),
    );
  }
  return givenByLine.get(key);
};

// How heavy a compile line is to run: the more folders it searches, the
// more (and the larger) the libraries it reads.
const weight = (line) => line.words.length;

const readable = [];
files.forEach((file, n) => {
  if (!file.includes('\n')) readable.push(n);
  else fail(`src/${JSON.stringify(relOf(file)).slice(1, -1)}: a file name with a line break cannot be judged`);
});
await pool(
  readable
    .filter((n) => byFile.has(files[n]))
    .flatMap((n) =>
      [...byFile.get(files[n]).values()].map((line) => ({
        weight: weight(line),
        job: async () => {
          const run = await preprocess(files[n], line, true);
          runsOf[n].push(run);
          for (const opened of run.opened) addLine(openedUnder, judgedPath(opened), line);
        },
      })),
    ),
);
// A file judged alone under the first of `tries` that reads it.
async function judgeAlone(n, file, tries) {
  let first;
  for (const [key, line] of tries) {
    const run = await preprocess(file, line, false);
    run.given = await givenBy(key, line);
    first ??= run;
    if (run.ok) {
      runsOf[n].push(run);
      return;
    }
  }
  runsOf[n].push(first);
}

await pool(
  readable
    .filter((n) => !byFile.has(files[n]))
    .map((n) => {
      const file = files[n];
      const own = byEntry.get(entryOf(file));
      const openers = openedUnder.get(file);
      let tries = ranked(own ?? every);
      if (openers) tries = [ranked(openers).find(([key]) => own?.has(key)) ?? ranked(openers)[0]];
      return { weight: weight(tries[0][1]), job: () => judgeAlone(n, file, tries) };
    }),
);

const definedWhere = new Map(); // class -> entries that define it
const define = (names, entry) => {
  for (const name of names) {
    if (!definedWhere.has(name)) definedWhere.set(name, new Set());
    definedWhere.get(name).add(entry);
  }
};
const declarations = [];
const generated = [build, ...compileFolders];
files.forEach((file, n) => {
  const rel = relOf(file);
  const from = entryOf(file);
  const reported = new Set();
  const declaredLines = new Set();
  for (const run of runsOf[n]) {
    if (!run.ok) {
      fail(`src/${rel}: the compiler cannot read it:`);
      for (const m of compilerMessages(run.messages)) say(`  ${m}`);
    }
    const by = openedBy(run.messages, run.directory);
    for (const opened of run.opened.slice(1)) {
      const header = judgedPath(opened);
      if (reported.has(header) || run.given?.has(header)) continue;
      reported.add(header);
      if (!under(header, src)) {
        if (generated.some((folder) => under(header, folder))) continue;
        if (under(header, tree) || homes.some((h) => under(header, h))) {
          fail(`src/${rel}: includes a file outside src/: ${shown(header)}`);
        }
        continue;
      }
      const inner = relOf(header);
      const to = inner.split('/')[0];
      if (to === from) continue;
      if (!floor.has(to) || !floor.has(from) || floor.get(to) >= floor.get(from)) {
        const via = by.has(header) ? by.get(header) : null;
        const through = via === null ? ' through the compile line' : via ? ` through ${shown(via)}` : '';
        fail(`src/${rel}: ${from} (floor ${floor.get(from) ?? '?'}) includes src/${inner} (floor ${floor.get(to) ?? '?'})${through}`);
      }
    }
    const { defined, declared } = classNames(tokens(run.own));
    define(defined, from);
    for (const d of declared) {
      const key = `${d.line} ${d.name}`;
      if (declaredLines.has(key)) continue;
      declaredLines.add(key);
      declarations.push({ rel, from, ...d });
    }
  }
});
if (fileArgs.length) {
  const judgedFiles = new Set(files);
  for (const file of walk(src)) if (!judgedFiles.has(file)) define(definedInText(file), entryOf(file));
}

// A class declared without its definition must be defined in the same
// folder or lower: a header that holds a higher layer's class by
// declaration leans on code the layer cannot link. A name defined nowhere in
// src/ is a library's.
for (const d of declarations) {
  const where = [...(definedWhere.get(d.name) ?? [])].filter((to) => floor.has(to));
  if (where.length === 0) continue;
  if (where.some((to) => to === d.from || floor.get(to) < (floor.get(d.from) ?? 0))) continue;
  const above = where[where.length - 1];
  fail(`src/${d.rel}:${d.line}: ${d.from} (floor ${floor.get(d.from) ?? '?'}) declares ${d.name} of ${above} (floor ${floor.get(above)})`);
}

for (const line of reports) process.stderr.write(`${line}\n`);
if (!failed) process.stdout.write('every include and declaration points to its own folder or a lower floor\n');
process.exitCode = failed ? 1 : 0;
