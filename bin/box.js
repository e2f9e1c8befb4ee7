#!/usr/bin/env node
'use strict';
// The command line: an inspector of the desktop's applications, and the
// addon's build step.
//
//   box inspect                          the applications: id, process, title
//   box inspect tree <app>               the tree, one node a line with its node id
//   box inspect find <app> <selector> [--out file.png]
//                                        the matches, and the window's picture with
//                                        them outlined (default box-find.png)
//   box inspect watch <app> [--for ms]   the changes as they arrive
//   box build                            builds the addon from source
//
// <app> is an application id, or a title (exact, else a unique part of one);
// the inspector waits up to 5 s for it to appear.
const fs = require('fs');
const path = require('path');

const USAGE = `usage:
  box inspect                          list the applications
  box inspect tree <app>               print the tree with node ids
  box inspect find <app> '<selector>' [--out file.png]
                                       print the matches; write the picture with them outlined
  box inspect watch <app> [--for ms]   print the changes as they arrive
  box build                            build the addon from source
<app>: an application id, or (part of) its title; --timeout ms: how long to wait
for it to appear (default 5000)`;

function takeOption(args, name) {
  const at = args.indexOf(name);
  if (at < 0) return undefined;
  const value = args[at + 1];
  if (value === undefined) throw new Error(`${name} needs a value`);
  args.splice(at, 2);
  return value;
}

// The application `query` names, waiting up to `timeout` ms for one to
// appear (an application started just before the inspector may not be
// listed yet); the application list has no change event to wait on.
async function pick(box, query, timeout = 5000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    try {
      return await pickNow(box, query);
    } catch (error) {
      if (!error.none || Date.now() >= deadline) throw error;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function pickNow(box, query) {
  const apps = await box.applications();
  if (/^-?\d+$/.test(query)) {
    const byId = apps.find((a) => String(a.id) === query);
    if (byId) return byId;
  }
  const exact = apps.filter((a) => a.title === query);
  if (exact.length === 1) return exact[0];
  const part = apps.filter((a) => a.title.toLowerCase().includes(query.toLowerCase()));
  if (part.length === 1) return part[0];
  const list = apps.map((a) => `  ${a.id}  ${JSON.stringify(a.title)}`).join('\n');
  const error = new Error(`${part.length ? 'several' : 'no'} applications match ${JSON.stringify(query)}; open:\n${list}`);
  error.none = part.length === 0;
  throw error;
}

async function inspect(args, out, signal) {
  const box = require('../js/promises');
  const wait = takeOption(args, '--timeout');
  const [command, appQuery, ...rest] = args;
  if (!command) {
    const apps = await box.applications();
    out(`${'id'.padStart(10)}  ${'process'.padEnd(16)} title`);
    for (const a of apps) out(`${String(a.id).padStart(10)}  ${(a.name || '-').padEnd(16)} ${JSON.stringify(a.title)}`);
    return;
  }
  if (!appQuery) throw new Error(USAGE);
  const app = await pick(box, appQuery, wait === undefined ? 5000 : Number(wait));
  if (command === 'tree') {
    out((await app.tree()).format());
    return;
  }
  if (command === 'find') {
    const file = takeOption(rest, '--out') || 'box-find.png';
    const [selector] = rest;
    if (selector === undefined) throw new Error(USAGE);
    box.parseSelector(selector);
    const [ids, tree, png] = await Promise.all([app.findAll(selector, { limit: 200 }), app.tree(), app.image()]);
    const nodes = ids.map((id) => tree.byId(id) || { id, box: null, describe: () => id });
    out(`${nodes.length} match${nodes.length === 1 ? '' : 'es'} of ${selector} in ${app.describe()}`);
    for (const node of nodes) out(`  ${node.describe()}`);
    const { decodePng, encodePng, outline } = require('../js/png');
    const picture = outline(decodePng(png), nodes.filter((n) => n.box).map((n) => n.box));
    fs.writeFileSync(file, encodePng(picture));
    out(`picture with the matches outlined: ${path.resolve(file)}`);
    return;
  }
  if (command === 'watch') {
    const duration = takeOption(rest, '--for');
    out(`watching ${app.describe()}${duration ? ` for ${duration} ms` : ' (Ctrl-C ends)'}`);
    const listeners = {
      treeUpdate: (e) => {
        out(`treeUpdate ${e.whole ? '(whole tree)' : `at [${e.location.join(',')}]`}`);
        out(e.tree.format().replace(/^/gm, '  '));
      },
      imageUpdate: (e) => out(`imageUpdate (${e.box.x},${e.box.y} ${e.box.width}x${e.box.height})`),
      image: (e) => out(`image (${e.image.length} bytes of PNG)`),
    };
    for (const [name, listener] of Object.entries(listeners)) app.on(name, listener);
    // The addon's listeners do not keep Node running; the watch does.
    await new Promise((resolve) => {
      const keepAlive = setInterval(() => {}, 1 << 30);
      const end = () => {
        clearInterval(keepAlive);
        resolve();
      };
      if (duration) setTimeout(end, Number(duration));
      if (signal) signal.addEventListener('abort', end, { once: true });
    });
    for (const [name, listener] of Object.entries(listeners)) app.off(name, listener);
    return;
  }
  throw new Error(USAGE);
}

/** Runs a command line; `out` takes each line; `signal` ends a watch. */
async function main(argv, out = console.log, { signal } = {}) {
  const [command, ...args] = argv;
  if (command === 'inspect') return inspect(args, out, signal);
  if (command === 'build') {
    require('../scripts/install').build();
    return undefined;
  }
  throw new Error(USAGE);
}

if (require.main === module) {
  main(process.argv.slice(2)).catch((error) => {
    console.error(error.message);
    process.exitCode = 1;
  });
}

module.exports = { main };
