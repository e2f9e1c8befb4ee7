'use strict';
// The README's newcomer scripts against the real GTK test application on the
// X desktop, each in a process of its own, as a newcomer runs them; and the
// inspector's outlined picture.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');
const { hasDisplay, startApp, within } = require('./x11_helpers');
const { writeReadmeScripts, dir } = require('../readme_scripts');
const { decodePng } = require('../helpers');

const TITLE = 'Box Test App';

// Runs a script (with arguments); resolves with its standard output once it
// ended well.
function run(file, ...args) {
  return within(60000, `${path.basename(file)} to end`, (resolve) => {
    const child = spawn(process.execPath, [file, ...args], {
      cwd: dir, env: { ...process.env, BOX_PLATFORM: 'x11' }, stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { err += d; });
    child.on('close', (status) => resolve({ status, out, err }));
  }).then(({ status, out, err }) => {
    assert.strictEqual(status, 0, `${file}:\n${out}\n${err}`);
    return out;
  });
}

test('the README scripts list, click and type, and wait and save; the inspector outlines a match',
  { skip: !hasDisplay && 'no X display' }, async (t) => {
    const files = writeReadmeScripts();
    const gtk = await startApp(TITLE);
    t.after(() => gtk.stop());

    const listed = await run(files['list-trees.mjs']);
    assert.match(listed, new RegExp(`^\\d+ "${TITLE}"$`, 'm'));
    assert.match(listed, /name="Press me" \(\d+,\d+ \d+x\d+\) {2}:root>.*:nth-child\(\d+\)$/m);

    fs.rmSync(path.join(dir, 'app.png'), { force: true });
    const waited = await run(files['wait-and-screenshot.mjs']);
    const clicked = await gtk.reports.next((r) => r.event === 'clicked', 10000, 'the click');
    assert.strictEqual(waited.trim(), `Pressed ${clicked.count} times`);
    const picture = decodePng(fs.readFileSync(path.join(dir, 'app.png')));
    assert.ok(picture.width >= 300 && picture.height >= 150, `${picture.width}x${picture.height}`);

    const typed = await run(files['click-and-type.mjs']);
    await gtk.reports.next((r) => r.event === 'clicked', 10000, 'the second click');
    await gtk.reports.next((r) => r.event === 'entry' && r.text === 'Hello from box', 10000, 'the typed text');
    assert.strictEqual(typed.trim(), 'Hello from box');

    // The inspector outlines the match on the window's picture.
    const hits = path.join(dir, 'hits.png');
    const found = await run(path.join(__dirname, '..', '..', 'bin', 'box.js'),
      'inspect', 'find', TITLE, 'button[name="Press me"]', '--out', hits);
    const match = /^1 match of .*\n {2}\w+ name="Press me" \((\d+),(\d+) (\d+)x(\d+)\) {2}:root>/.exec(found);
    assert.ok(match, found);
    const [x, y] = [Number(match[1]), Number(match[2])];
    assert.strictEqual(decodePng(fs.readFileSync(hits)).pixel(x, y), 0xffff00a0, 'the outline at its corner');
  });
