'use strict';
// open: what reaches the shell, and the error table in the log.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const { root, loadBox } = require('./helpers');

const box = loadBox();

test('open hands target and parameters to the shell', () => {
  box.sim.load({});
  box.sim.clearInput();
  assert.strictEqual(box.open('C:\\docs\\a.txt'), undefined);
  box.open('https://example.invalid/', '--new-window');
  box.open('notepad.exe', 42);  // parameters that are not a string: none
  assert.deepStrictEqual(box.sim.state().opened, [
    { target: 'C:\\docs\\a.txt', parameters: null },
    { target: 'https://example.invalid/', parameters: '--new-window' },
    { target: 'notepad.exe', parameters: null },
  ]);
});

test('a target that is not a string opens nothing', () => {
  box.sim.clearInput();
  for (const target of [undefined, null, 5, {}, ['a'], Buffer.from('a')]) {
    box.open(target, 'x');
  }
  assert.deepStrictEqual(box.sim.state().opened, []);
});

test('a target holding NUL is refused rather than cut short', () => {
  box.sim.clearInput();
  box.open('a.txt\0.exe');
  box.open('a.txt', 'x\0y');
  assert.deepStrictEqual(box.sim.state().opened, []);
});

test('failures are logged with their code and text and return normally', () => {
  const script = `
    const box = require(${JSON.stringify(root)});
    box.sim.load({ openResults: { 'missing.txt': 2, 'odd.xyz': 31, 'nodll': 32, 'weird': 7 } });
    for (const t of ['missing.txt', 'odd.xyz', 'nodll', 'weird', 'fine.txt']) box.open(t);
    console.log(box.sim.state().opened.length);`;
  const result = spawnSync(process.execPath, ['-e', script], {
    env: { ...process.env, BOX_LOG_LEVEL: '1' }, encoding: 'utf8', timeout: 20000,
  });
  assert.strictEqual(result.status, 0, result.stderr);
  assert.strictEqual(result.stdout.trim(), '5');
  const log = result.stderr;
  assert.match(log, /win32 Error starting missing\.txt error code is 2/);
  assert.match(log, /Error message : File not found/);
  assert.match(log, /Error message : No association with given file name extension/);
  assert.match(log, /win32 Error starting nodll error code is 32/);
  assert.match(log, /win32 Error starting weird error code is 7/);
  assert.doesNotMatch(log, /fine\.txt/);
});
