#!/usr/bin/env node
// Side-by-side: css-select on a domhandler tree against our finder (box-find),
// on the same generated trees and equivalent selectors, in one run.
//
// For every size, finder_tree_gen writes the tree (protobuf and a flat text
// form) and the cases; this script rebuilds the tree as a DOM, times
// css-select's selectAll with a precompiled query, and runs box-find --bench,
// which reports the time to read and parse the tree, the time to index it,
// and the median query times on the parsed tree and on its index (neither
// includes the parse or the indexing). Both sides report the median of the
// same number of runs after one warm-up run.
//
// Usage: node bench/finder/compare.js BUILD_DIR [--sizes 10000,100000]
//          [--runs N] [--work DIR]
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { performance } = require('node:perf_hooks');
const CSSselect = require('css-select');
const { Document, Element, Text } = require('domhandler');

function parseArgs(argv) {
  const args = { build: null, sizes: [10000, 100000, 1000000], runs: 5, work: null };
  for (let i = 2; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--sizes') args.sizes = argv[++i].split(',').map(Number);
    else if (a === '--runs') args.runs = Number(argv[++i]);
    else if (a === '--work') args.work = argv[++i];
    else if (!args.build) args.build = a;
    else throw new Error(`unknown argument ${a}`);
  }
  if (!args.build) throw new Error('usage: compare.js BUILD_DIR [--sizes a,b] [--runs N]');
  return args;
}

// The flat text of tree_generator.h, as a domhandler document.
function buildDom(file) {
  const lines = fs.readFileSync(file, 'utf8').split('\n');
  const stack = []; // stack[d] = the open element at depth d
  let root = null;
  const link = (parent, child) => {
    const siblings = parent.children;
    const prev = siblings.length ? siblings[siblings.length - 1] : null;
    child.parent = parent;
    child.prev = prev;
    if (prev) prev.next = child;
    siblings.push(child);
  };
  for (const line of lines) {
    if (!line) continue;
    const f = line.split('\t');
    const depth = Number(f[0]);
    if (f[1] === 'T') {
      link(stack[depth - 1], new Text(f[2]));
      continue;
    }
    const el = new Element(f[2], { id: f[3], class: f[4], title: f[5] }, []);
    if (depth === 0) root = el;
    else link(stack[depth - 1], el);
    stack[depth] = el;
  }
  const doc = new Document([]);
  link(doc, root);
  return doc;
}

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

function timeCssSelect(selector, doc, runs) {
  const options = { xmlMode: true };
  const firstStart = performance.now();
  const query = CSSselect.compile(selector, options);
  let hits = CSSselect.selectAll(query, doc, options).length; // warm-up
  const first = performance.now() - firstStart;
  const times = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    hits = CSSselect.selectAll(query, doc, options).length;
    times.push(performance.now() - start);
  }
  return { ms: median(times), first, hits };
}

function runOurs(tool, tree, finder, runs) {
  const r = spawnSync(tool, ['--tree', tree, '--finder', finder, '--bench', String(runs)],
                      { encoding: 'utf8' });
  // Status 1 with a report: the query was refused (more hits than the
  // driver's bound), which the table shows instead of a time.
  if (r.status !== 0 && !(r.status === 1 && r.stdout.startsWith('{'))) {
    throw new Error(`box-find failed: ${r.stderr}`);
  }
  return JSON.parse(r.stdout);
}

function main() {
  const args = parseArgs(process.argv);
  const gen = path.join(args.build, 'bench/finder/finder_tree_gen');
  const tool = path.join(args.build, 'tools/finder/box-find');
  const work = args.work || fs.mkdtempSync(path.join(os.tmpdir(), 'finder-bench-'));
  const rows = [];
  for (const size of args.sizes) {
    const prefix = path.join(work, `tree-${size}`);
    const g = spawnSync(gen, [String(size), prefix], { encoding: 'utf8' });
    if (g.status !== 0) throw new Error(`finder_tree_gen failed: ${g.stderr}`);
    const buildStart = performance.now();
    const doc = buildDom(`${prefix}.txt`);
    const domMs = performance.now() - buildStart;
    const cases = fs.readFileSync(`${prefix}.cases`, 'utf8').trim().split('\n')
      .map((l) => l.split('\t'));
    for (const [name, selector, finder] of cases) {
      const css = timeCssSelect(selector, doc, args.runs);
      const ours = runOurs(tool, `${prefix}.pb`, finder, args.runs);
      rows.push({ size, name, selector, css, ours, domMs });
      const r = rows[rows.length - 1];
      process.stderr.write(`  ${size} ${name}: css-select ${css.ms.toFixed(2)} ms, ` +
                           `tree ${r.ours.query_ms.toFixed(2)} ms, ` +
                           `index ${r.ours.indexed_query_ms.toFixed(2)} ms, ` +
                           `driver ${r.ours.driver_query_ms.toFixed(2)} ms\n`);
    }
  }
  const pad = (s, n) => String(s).padStart(n);
  const ms = (v) => (v < 10 ? v.toFixed(2) : v.toFixed(1)) + ' ms';
  console.log(`\nmedian of ${args.runs} runs after a warm-up; ratio = css-select time / our time`);
  console.log('tree: the parsed StateChange.Tree; index: an IndexedTree of it (built once, "index" column)');
  console.log('driver: the driver\'s path, a heap-held tree searched through its snapshot (built once by the');
  console.log('  update loop, "snapshot" column), hits materialized as the driver returns them');
  console.log('first: the first query of the process (css-select: compile and first selectAll)');
  console.log(`${'components'.padEnd(11)}${'case'.padEnd(19)}${pad('css-select', 11)}` +
              `${pad('tree', 10)}${pad('ratio', 8)}${pad('index', 10)}${pad('ratio', 8)}` +
              `${pad('driver', 10)}${pad('ratio', 8)}${pad('css first', 11)}` +
              `${pad('drv first', 11)}${pad('ratio', 8)}` +
              `${pad('css hits', 10)}${pad('our hits', 10)}${pad('distinct', 10)}` +
              `${pad('parse', 10)}${pad('index', 10)}${pad('snapshot', 10)}${pad('DOM build', 11)}`);
  for (const r of rows) {
    if (!r.ours.success) {
      console.log(`${String(r.size).padEnd(11)}${r.name.padEnd(19)}` +
                  `${pad(ms(r.css.ms), 11)}  refused by the driver's bound of ` +
                  `100,000 hits (css-select found ${r.css.hits})`);
      continue;
    }
    console.log(`${String(r.size).padEnd(11)}${r.name.padEnd(19)}` +
                `${pad(ms(r.css.ms), 11)}${pad(ms(r.ours.query_ms), 10)}` +
                `${pad((r.css.ms / r.ours.query_ms).toFixed(1) + 'x', 8)}` +
                `${pad(ms(r.ours.indexed_query_ms), 10)}` +
                `${pad((r.css.ms / r.ours.indexed_query_ms).toFixed(1) + 'x', 8)}` +
                `${pad(ms(r.ours.driver_query_ms), 10)}` +
                `${pad((r.css.ms / r.ours.driver_query_ms).toFixed(1) + 'x', 8)}` +
                `${pad(ms(r.css.first), 11)}${pad(ms(r.ours.driver_first_ms), 11)}` +
                `${pad((r.css.first / r.ours.driver_first_ms).toFixed(1) + 'x', 8)}` +
                `${pad(r.css.hits, 10)}${pad(r.ours.results, 10)}${pad(r.ours.unique, 10)}` +
                `${pad(ms(r.ours.parse_ms), 10)}${pad(ms(r.ours.index_ms), 10)}` +
                `${pad(ms(r.ours.snapshot_ms), 10)}${pad(ms(r.domMs), 11)}`);
  }
  console.log('\nselectors:');
  const seen = new Set();
  for (const r of rows) {
    if (!seen.has(r.name)) console.log(`  ${r.name.padEnd(19)}${r.selector}`);
    seen.add(r.name);
  }
  if (!args.work) fs.rmSync(work, { recursive: true, force: true });
}

main();
