'use strict';
// The README's newcomer scripts: at most ten lines each, they type-check
// against index.d.ts and promises.d.ts (with the type tests of both layers),
// and they run on the simulated desktop against the fake GTK test
// application. (test/x11/readme.test.js runs them against the real one.)
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const { root, decodePng } = require('./helpers');
const { readmeScripts, writeReadmeScripts, dir } = require('./readme_scripts');

const files = writeReadmeScripts();

function run(file) {
  fs.rmSync(path.join(dir, 'app.png'), { force: true });
  const result = spawnSync(process.execPath, ['-r', path.join(__dirname, 'sim_app_preload.js'), file], {
    cwd: dir, encoding: 'utf8', timeout: 60000, env: { ...process.env, BOX_PLATFORM: 'sim' },
  });
  assert.strictEqual(result.error, undefined, `${file} did not end in time`);
  assert.strictEqual(result.status, 0, `${file}:\n${result.stdout}\n${result.stderr}`);
  return result.stdout;
}

test('the README has the three newcomer scripts, each at most ten lines', () => {
  const scripts = readmeScripts();
  assert.deepStrictEqual(scripts.map((s) => s.name), ['list-trees.mjs', 'click-and-type.mjs', 'wait-and-screenshot.mjs']);
  for (const { name, code } of scripts) {
    assert.ok(code.trimEnd().split('\n').length <= 10, `${name} has more than ten lines`);
  }
});

test('tsc accepts the types, the type tests of both layers and the README scripts', () => {
  const tsc = path.join(root, 'node_modules', 'typescript', 'bin', 'tsc');
  const result = spawnSync(process.execPath, [tsc, '-p', path.join(__dirname, 'types')], {
    cwd: root, encoding: 'utf8', timeout: 120000,
  });
  assert.strictEqual(result.error, undefined, 'tsc did not end in time');
  assert.strictEqual(result.status, 0, result.stdout + result.stderr);
});

test('list-trees prints each application and its tree with node ids', () => {
  const out = run(files['list-trees.mjs']);
  assert.match(out, /^16384 "Box Test App"$/m);
  assert.match(out, /^ {2}button name="Press me" \(16,48 388x34\) {2}:root>button:nth-child\(2\)$/m);
});

test('click-and-type clicks the button and types into the entry', () => {
  assert.strictEqual(run(files['click-and-type.mjs']).trim(), 'Hello from box');
});

test('wait-and-screenshot waits for the label and saves the window', () => {
  assert.strictEqual(run(files['wait-and-screenshot.mjs']).trim(), 'Pressed 1 times');
  const picture = decodePng(fs.readFileSync(path.join(dir, 'app.png')));
  assert.deepStrictEqual([picture.width, picture.height], [420, 220]);
});
