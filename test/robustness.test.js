'use strict';
// No argument a JavaScript caller can pass crashes the process: every
// export, called with every kind of value, returns or throws an Error. The
// sweep runs in a child process so that a crash fails this test instead of
// ending the test runner.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const { root } = require('./helpers');

const sweep = `
const { MessageChannel } = require('node:worker_threads');
const box = require(${JSON.stringify(root)});
box.sim.load({ windows: [{ handle: 1, title: 'A', rect: [0, 0, 10, 10] }] });
const detached = new ArrayBuffer(8);
new MessageChannel().port1.postMessage(detached, [detached]);
const detachedView = new Uint8Array(new ArrayBuffer(4));
new MessageChannel().port1.postMessage(detachedView.buffer, [detachedView.buffer]);
const hostile = new Proxy({}, { get() { throw new Error('trap'); }, ownKeys() { throw new Error('trap'); } });
const values = [
  undefined, null, true, 0, -0, -1, 1.5, 2 ** 31, -(2 ** 31) - 1, 2 ** 53, NaN, Infinity,
  -Infinity, 10n, Symbol('s'), '', '12', 'abc', '\\ud800', 'a\\u0000b', 'x'.repeat(100000),
  {}, [], [1, 2], () => 1, new Date(0), /re/, hostile, detached, detachedView,
  Buffer.alloc(0), Buffer.from([0xff, 0xff, 0xff]), new ArrayBuffer(3), new SharedArrayBuffer(4),
  new DataView(new ArrayBuffer(2)), { toString() { throw new Error('toString'); } },
  { valueOf() { throw new Error('valueOf'); } }, Object.create(null),
];
let calls = 0;
function attempt(fn, args) {
  try { fn(...args); } catch (e) {
    if (!(e instanceof Error)) throw new Error('threw a non-Error: ' + String(e));
  }
  calls++;
}
const app = box.getApplication(1);
const proto = Object.getPrototypeOf(app);
const targets = [
  ...Object.entries(box).filter(([, f]) => typeof f === 'function'),
  ...Object.entries(box.sim).filter(([name]) => name !== 'load'),
  ['getImage', proto.getImage.bind(app)], ['getIcon', proto.getIcon.bind(app)],
  ['getImage as function', proto.getImage], ['constructor', app.constructor],
];
for (const [name, fn] of targets) {
  attempt(fn, []);
  for (const a of values) {
    attempt(fn, [a]);
    for (const b of [undefined, a, 'x', 1, () => 1, null]) attempt(fn, [a, b]);
  }
}
for (const a of values) attempt(box.sim.load, [a]);
attempt(box.sim.load, [{ windows: [{ handle: 1, rect: [0, 0, 1e300, 5] }] }]);
attempt(box.sim.load, [{ windows: { length: 1 } }]);
attempt(box.sim.userInput, [{ type: 'key', vk: 2 ** 40 }]);
attempt(box.sim.userInput, [{ type: 'mouse', x: NaN, y: 0 }]);
attempt(box.sim.sendInput, [[{ type: 'key', flags: -1 }]]);
box.unblockInput();
console.log('calls', calls);
`;

test('every export survives every kind of argument', () => {
  const result = spawnSync(process.execPath, ['-e', sweep], {
    env: { ...process.env, BOX_LOG_LEVEL: '0' }, encoding: 'utf8', timeout: 120000,
  });
  assert.strictEqual(result.signal, null, `crashed: ${result.signal}\n${result.stderr}`);
  assert.strictEqual(result.status, 0, result.stderr);
  assert.match(result.stdout, /calls \d{4,}/);
});

test('the clipboard keeps working after hostile arguments', () => {
  const { loadBox } = require('./helpers');
  const box = loadBox();
  box.sim.load({ clipboard: null });
  assert.throws(() => box.setDefaultOcrLanguage(Symbol('s')), TypeError);
  assert.throws(() => box.addTrigger(new ArrayBuffer(1), 'cb'), TypeError);
  assert.strictEqual(box.addTreeModes(Buffer.from([0xff])), undefined);
  box.setClipboard('still works');
  assert.strictEqual(box.getClipboard().value, 'still works');
});
