'use strict';
// Hostile callers: every entry point with missing arguments, wrong types,
// NaN, infinities, -0, 2^31, 2^53, 10 MB strings, random and truncated
// message bytes, and callbacks that throw (hostile_sweep.js, in a child
// process: a crash or a hang fails here); and calls made from inside the
// driver's own callbacks.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { loadBox, messageType } = require('./helpers');
const {
  FORM, formWindow, scene, finderBytes, guardsBytes, GuardType, within, call, walks,
  toArrayBuffer, settle,
} = require('./app_helpers');

let sweep;
function runSweep() {
  if (!sweep) {
    const result = spawnSync(process.execPath, [path.join(__dirname, 'hostile_sweep.js')], {
      env: { ...process.env, BOX_LOG_LEVEL: '0' }, encoding: 'utf8', timeout: 240000,
      maxBuffer: 64 * 1024 * 1024,
    });
    const lines = result.stdout.trim().split('\n');
    sweep = { result, report: result.status === 0 ? JSON.parse(lines[lines.length - 1]) : null };
  }
  return sweep;
}

test('the sweep ends by itself, without a crash', () => {
  const { result, report } = runSweep();
  assert.strictEqual(result.signal, null, `ended by ${result.signal}\n${result.stderr.slice(-4000)}`);
  assert.strictEqual(result.status, 0, result.stderr.slice(-4000));
  assert.ok(report.calls > 1000, `only ${report.calls} calls`);
  assert.deepStrictEqual(report.unexpectedUncaught, []);
  assert.ok(report.uncaught > 0, 'no hostile callback threw');
});

const ENTRIES = [
  'find', 'getTree', 'moveMouse', 'scrollMouse', 'toggleMouse', 'click', 'bringToFront',
  'extract', 'extractSubTree', 'extractOcr', 'sendText', 'toggleKey', 'pressKey', 'addGuards',
  'clearGuards', 'addEventListener', 'removeEventListener', 'removeAllEventListeners',
  'suspendTreeUpdates', 'resumeTreeUpdates', 'getImage', 'getIcon', 'box.getClipboard',
  'box.setClipboard', 'box.canOpen', 'box.open', 'box.getApplication', 'box.getApplications',
  'box.clearGuards', 'box.setDefaultOcrLanguage', 'box.addTrigger', 'box.clearTriggers',
  'box.addTreeModes', 'box.clearTreeModes', 'box.blockInput', 'box.unblockInput',
];

for (const name of ENTRIES) {
  test(`${name}: errors are Errors, every callback comes once, garbage is refused`, () => {
    const { report } = runSweep();
    assert.ok(report, 'the sweep did not finish');
    const entry = report.entries[name];
    assert.ok(entry && entry.calls > 20, `${name} was not swept`);
    assert.deepStrictEqual(entry.nonErrors, [], 'threw values that are not Errors');
    assert.deepStrictEqual(entry.missing, [], 'callbacks that never came');
    assert.deepStrictEqual(entry.repeated, [], 'callbacks that came twice');
    assert.deepStrictEqual(entry.accepted, [], 'message bytes that do not parse were accepted');
  });
}

// Calls from inside the driver's own callbacks.

const box = loadBox();

function triggerBytes(options) {
  const type = messageType('Request.Trigger');
  return toArrayBuffer(type.encode(type.fromObject({ type: 1, options })).finish());
}

function treeModesBytes() {
  const type = messageType('Request');
  return toArrayBuffer(type.encode(type.fromObject({
    treeModes: [{ treeModeType: 1, finder: { componentSelector: { token: [{ name: 'window' }] } } }],
  })).finish());
}

test('a guard callback may clear the guards and add new ones', async () => {
  box.sim.load(scene(formWindow()));
  const app = box.getApplication(FORM);
  const reports = [];
  await within(10000, 'the second guard report', (resolve) => {
    app.addGuards(guardsBytes([{ type: GuardType.FOUND, id: 1, finder: ['button'] }]), () => {
      reports.push(1);
      app.clearGuards();
      box.clearGuards();
      app.addGuards(guardsBytes([{ type: GuardType.FOUND, id: 2, finder: ['edit'] }]), () => {
        reports.push(2);
        app.clearGuards();
        resolve();
      });
    });
  });
  assert.deepStrictEqual(reports, [1, 2]);
  // Nothing is left watching the window: its walks stop.
  await settle(app);
  const before = walks(FORM);
  await new Promise((resolve) => setTimeout(resolve, 600));
  assert.strictEqual(walks(FORM), before);
});

test('a trigger callback may clear the triggers, and a getTree callback the tree modes', async () => {
  box.sim.load({ ...scene(formWindow()), foreground: FORM });
  const app = box.getApplication(FORM);
  let fired = 0;
  const finished = within(10000, 'the trigger', (resolve) => {
    box.addTrigger(triggerBytes([{ name: 'mouse_button', optionString: '0' },
      { name: 'finder', optionFinder: { applicationSelector: { token: [{ name: '' }] } } }]), () => {
      fired++;
      box.clearTriggers();
      box.addTreeModes(treeModesBytes());
      resolve();
    });
  });
  box.sim.userInput({ type: 'mouse', button: 0, x: 150, y: 150 });
  box.sim.userInput({ type: 'mouse', button: 0, up: true, x: 150, y: 150 });
  await finished;
  box.sim.userInput({ type: 'mouse', button: 0, x: 150, y: 150 });
  box.sim.userInput({ type: 'mouse', button: 0, up: true, x: 150, y: 150 });
  const [error] = await within(10000, 'getTree', (resolve) => app.getTree((e, tree) => {
    box.clearTreeModes();
    box.addTreeModes(treeModesBytes());
    box.clearTreeModes();
    resolve([e, tree]);
  }));
  assert.strictEqual(error, '');
  const [again] = await call(app.getTree.bind(app));
  assert.strictEqual(again, '');
  assert.strictEqual(fired, 1);
});

test('tree modes changed while queries are in flight: every live window still answers', async () => {
  box.sim.load(scene(formWindow()));
  const app = box.getApplication(FORM);
  const answers = [];
  for (let i = 0; i < 40; i++) {
    answers.push(call(app.getTree.bind(app)));
    answers.push(call(app.extract.bind(app), finderBytes('button')));
    if (i % 2) box.addTreeModes(treeModesBytes());
    else box.clearTreeModes();
  }
  box.clearTreeModes();
  for (const [error] of await Promise.all(answers)) assert.strictEqual(error, '');
});
