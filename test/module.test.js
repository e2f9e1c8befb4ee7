'use strict';
// Loading the addon: its exports, its backend choice, and that Node can exit.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const { root, loadBox } = require('./helpers');

const box = loadBox();

// Runs a script in a fresh Node; bounded, so a process that cannot exit
// fails the test instead of hanging it.
function runNode(script, env = {}) {
  return spawnSync(process.execPath, ['-e', script], {
    cwd: root,
    env: { ...process.env, ...env },
    encoding: 'utf8',
    timeout: 20000,
  });
}

test('exports the driver functions in registration order, and box.sim', () => {
  assert.deepStrictEqual(Object.keys(box), [
    'getClipboard', 'setClipboard', 'canOpen', 'open', 'blockInput',
    'unblockInput', 'getApplication', 'getApplications', 'clearGuards',
    'setDefaultOcrLanguage', 'addTrigger', 'clearTriggers', 'addTreeModes',
    'clearTreeModes', 'sim',
  ]);
  assert.strictEqual(box.getClipboard.name, 'getClipboard');
  assert.strictEqual(box.Win32Application, undefined);
});

test('canOpen answers true with or without arguments', () => {
  assert.strictEqual(box.canOpen(), true);
  assert.strictEqual(box.canOpen('x', 1, {}), true);
});

test('a script that only loads the module exits by itself, running Shutdown', () => {
  const result = runNode(`require(${JSON.stringify(root)});`, { BOX_LOG_LEVEL: '5' });
  assert.strictEqual(result.error, undefined, 'the process did not end in time');
  assert.strictEqual(result.status, 0, result.stderr);
  assert.match(result.stderr, /win32 shutdown/);
  assert.match(result.stderr, /Init Win32 Driver/);
});

test('a script that used the addon and let the pump run exits too', () => {
  const script = `
    const box = require(${JSON.stringify(root)});
    box.sim.load({ windows: [{ handle: 5, title: 'A' }] });
    box.blockInput();
    setTimeout(() => { box.getApplications(); console.log('done'); }, 100);`;
  const result = runNode(script);
  assert.strictEqual(result.error, undefined, 'the process did not end in time');
  assert.strictEqual(result.status, 0, result.stderr);
  assert.strictEqual(result.stdout.trim(), 'done');
});

test('an unknown BOX_PLATFORM makes require throw, naming the backends', () => {
  const result = runNode(
    `try { require(${JSON.stringify(root)}); } catch (e) { console.log(e.message); }`,
    { BOX_PLATFORM: 'amiga' });
  assert.strictEqual(result.status, 0, result.stderr);
  assert.match(result.stdout, /Unknown BOX_PLATFORM "amiga"/);
});

test('a second Node environment gets an Error instead of a second driver', async () => {
  const worker = new Worker(`require(${JSON.stringify(root)});`, { eval: true });
  const error = await new Promise((resolve) => {
    worker.on('error', resolve);
    worker.on('exit', () => resolve(null));
  });
  assert.ok(error instanceof Error);
  assert.match(error.message, /already loaded by another Node environment/);
  assert.strictEqual(box.canOpen(), true);  // this environment is unaffected
});

test('a cleared require cache loads working functions over the same desktop', () => {
  box.sim.load({ windows: [{ handle: 7, title: 'Kept' }] });
  const file = Object.keys(require.cache).find((k) => k.endsWith('.node'));
  delete require.cache[file];
  const again = require(file);
  assert.notStrictEqual(again, box);
  assert.strictEqual(again.getApplication(7).title, 'Kept');
  const Application = again.getApplication(7).constructor;
  assert.ok(Application(7) instanceof Application);
});

// The OCR engines used to outlive the process's static data, and Tesseract
// printed "WARNING! LEAK!" lines at every exit after a recognition.
test('Node exits quietly after OCR, by an empty loop and by process.exit()', () => {
  for (const ending of ['', 'process.exit(0);']) {
    const result = runNode(`
      const fs = require('fs');
      const box = require('.');
      const { scene, finderBytes } = require('./test/app_helpers');
      const png = fs.readFileSync('eval/ocr/crops/0036.png');
      box.sim.load(scene({
        handle: 0x77, title: 'Notice', processId: 5, rect: [0, 0, 304, 33],
        image: { png: png.toString('base64') },
        element: { controlType: 'window', name: 'Notice', rect: [0, 0, 304, 33],
          children: [{ controlType: 'text', rect: [0, 0, 304, 33] }] },
      }));
      box.getApplication(0x77).extractOcr(finderBytes('text'), 2, true, 0, (error, text) => {
        console.log(error || text.toString('utf8'));
        ${ending}
      });`, { BOX_PLATFORM: 'sim' });
    assert.strictEqual(result.status, 0, result.stderr);
    assert.strictEqual(result.stdout.trim(), 'Approved welcome address');
    assert.doesNotMatch(result.stderr, /LEAK/);
  }
});
