'use strict';
// The hostile-argument sweep, run as a child process by hostile.test.js so
// that a crash or a hang fails the test instead of ending the runner. Every
// exported function and every method of the application object is called
// with each hostile value in each argument position (the other positions
// keep a good value); prints one JSON report on its last line.
//
// Per call it records: a synchronous throw (must be an Error), and for a
// call given a callback function, how often the callback ran (must be
// exactly once when the call did not throw, never when it did). A callback
// that throws is part of the sweep: its exception must reach the
// uncaught-exception handler and cost no other callback.
const { MessageChannel } = require('node:worker_threads');
const { root, messageType } = require('./helpers');
const {
  FORM, formWindow, scene, finderBytes, findBytes, guardsBytes, GuardType, toArrayBuffer,
} = require('./app_helpers');

const box = require(root);
const BIG = 'x'.repeat(10 * 1024 * 1024);
const THROWN = 'thrown by a hostile callback';

function randomBytes(n, seed) {
  const out = Buffer.alloc(n);
  let s = seed;
  for (let i = 0; i < n; i++) {
    s = (s * 1103515245 + 12345) >>> 0;
    out[i] = s >>> 24;
  }
  return toArrayBuffer(out);
}

function truncated(bytes) {
  return bytes.slice(0, Math.max(1, bytes.byteLength - 3));
}

const detached = new ArrayBuffer(8);
new MessageChannel().port1.postMessage(detached, [detached]);
const hostileProxy = new Proxy({}, {
  get() { throw new Error('trap'); },
  ownKeys() { throw new Error('trap'); },
});

// Each value with a label for the report.
const values = [
  ['missing', undefined], ['null', null], ['true', true], ['0', 0], ['-0', -0],
  ['NaN', NaN], ['Infinity', Infinity], ['-Infinity', -Infinity], ['2^31', 2 ** 31],
  ['-2^31-1', -(2 ** 31) - 1], ['2^53', 2 ** 53], ['1.5', 1.5], ['bigint', 10n],
  ['symbol', Symbol('s')], ['empty string', ''], ['lone surrogate', '\ud800'],
  ['nul string', 'a\u0000b'], ['10 MB string', BIG], ['object', {}], ['array', [1, 2]],
  ['function', () => 1], ['proxy', hostileProxy], ['detached', detached],
  ['empty buffer', new ArrayBuffer(0)], ['random bytes', randomBytes(64, 7)],
  ['random big bytes', randomBytes(1 << 16, 11)],
  ['truncated find', truncated(findBytes([['window']], [['button']]))],
  ['truncated finder', truncated(finderBytes('button'))],
  ['truncated guards', truncated(guardsBytes([{ type: GuardType.FOUND, id: 1, finder: ['button'] }]))],
  ['toString throws', { toString() { throw new Error('toString'); } }],
  ['shared buffer', new SharedArrayBuffer(4)],
];

const treeModesBytes = (() => {
  const type = messageType('Request');
  return toArrayBuffer(type.encode(type.fromObject({
    treeModes: [{ treeModeType: 1, finder: { componentSelector: { token: [{ name: 'window' }] } } }],
  })).finish());
})();

const triggerBytes = (() => {
  const type = messageType('Request.Trigger');
  return toArrayBuffer(type.encode(type.fromObject({
    type: 1, options: [{ name: 'mouse_button', optionString: '1' }],
  })).finish());
})();

box.sim.load(scene(formWindow()));
const app = box.getApplication(FORM);
const proto = Object.getPrototypeOf(app);

// name -> [good arguments], with 'cb' where the callback goes.
const CB = Symbol('callback');
const entries = {
  // The application object's methods.
  find: [findBytes([['window']], [['button']]), CB],
  getTree: [CB],
  moveMouse: [{ finder: finderBytes('button'), xy: [[4, 0, 0]] }, CB],
  scrollMouse: [1, false],
  toggleMouse: [0, false],
  click: [0, 1, CB],
  bringToFront: [],
  extract: [finderBytes('button'), CB],
  extractSubTree: [finderBytes('edit'), CB],
  extractOcr: [finderBytes('nothing'), 0, 0, 0, CB],
  sendText: ['ab', CB],
  toggleKey: ['a', false],
  pressKey: ['{ENTER}', 0],
  addGuards: [guardsBytes([{ type: GuardType.NOT_FOUND, id: 1, finder: ['nothing'] }]), CB],
  clearGuards: [],
  addEventListener: ['newImage', CB],
  removeEventListener: ['newImage'],
  removeAllEventListeners: [],
  suspendTreeUpdates: [],
  resumeTreeUpdates: [],
  getImage: [],
  getIcon: [],
  // The module's functions.
  'box.getClipboard': [],
  'box.setClipboard': ['text'],
  'box.canOpen': [],
  'box.open': ['notepad'],
  'box.getApplication': [FORM],
  'box.getApplications': [],
  'box.clearGuards': [],
  'box.setDefaultOcrLanguage': ['eng'],
  'box.addTrigger': [triggerBytes, CB],
  'box.clearTriggers': [],
  'box.addTreeModes': [treeModesBytes],
  'box.clearTreeModes': [],
  'box.blockInput': [],
  'box.unblockInput': [],
};
// Calls that wait for a reply are not expected to call back (listeners,
// guard reports and triggers call back when something happens).
const REPLIES = new Set(['find', 'getTree', 'moveMouse', 'click', 'extract',
  'extractSubTree', 'extractOcr', 'sendText']);
// Slow work the sweep does not repeat per value: the 10 MB string only
// where the argument is text the driver walks.
const SKIP_BIG = new Set(['sendText', 'toggleKey', 'pressKey', 'box.setClipboard']);

const GARBAGE = new Set(['random bytes', 'random big bytes', 'truncated find',
  'truncated finder', 'truncated guards']);
// Entries whose first argument is a serialized message.
const MESSAGES = new Set(['find', 'extract', 'extractSubTree', 'extractOcr',
  'addGuards', 'box.addTrigger']);

const report = { calls: 0, entries: {}, uncaught: 0, unexpectedUncaught: [] };
process.on('uncaughtException', (error) => {
  if (error && error.message === THROWN) report.uncaught++;
  else report.unexpectedUncaught.push(String(error && error.stack));
});

const pending = new Map();  // id -> { name, label, calls }
let nextId = 0;

function targetOf(name) {
  if (name.startsWith('box.')) return box[name.slice(4)];
  return proto[name].bind(app);
}

function attempt(name, label, args, callbackIndex) {
  const entry = report.entries[name] ||= {
    calls: 0, threw: 0, nonErrors: [], missing: [], repeated: [], accepted: [],
  };
  const id = nextId++;
  const record = { name, label, calls: 0, threw: false };
  const replies = REPLIES.has(name);
  // Message bytes that do not parse must be refused: a throw, or an error
  // through the callback.
  let garbage = GARBAGE.has(label.replace(/^argument 0 /, '')) &&
    label.startsWith('argument 0 ') && MESSAGES.has(name);
  if (callbackIndex >= 0 && args[callbackIndex] === CB) {
    const throwing = id % 5 === 0;
    args[callbackIndex] = (error) => {
      record.calls++;
      if (garbage && !error) entry.accepted.push(label);
      if (record.calls > 1) entry.repeated.push(label);
      if (throwing) throw new Error(THROWN);
    };
    if (replies) pending.set(id, record);
  }
  entry.calls++;
  report.calls++;
  if (process.env.BOX_SWEEP_TRACE) process.stderr.write(`${name} ${label}\n`);
  try {
    targetOf(name)(...args);
  } catch (e) {
    record.threw = true;
    if (garbage) garbage = false;
    entry.threw++;
    if (!(e instanceof Error)) entry.nonErrors.push(`${label}: ${String(e)}`);
    pending.delete(id);
  }
  // A call without a reply that neither threw nor failed kept the garbage.
  if (garbage && !replies) entry.accepted.push(label);
}

for (const [name, good] of Object.entries(entries)) {
  const callbackIndex = good.indexOf(CB);
  attempt(name, 'good', good.slice(), callbackIndex);
  // Functions without arguments get each value as one they ignore.
  for (let position = 0; position < Math.max(good.length, 1); position++) {
    for (const [label, value] of values) {
      if (label === '10 MB string' && SKIP_BIG.has(name)) continue;
      const args = good.slice();
      args[position] = value;
      attempt(name, `argument ${position} ${label}`, args, callbackIndex);
    }
  }
  // Too few arguments, and one more than defined.
  attempt(name, 'no arguments', [], -1);
  attempt(name, 'an extra argument', [...good, 'extra'], callbackIndex);
}
box.clearGuards();
box.clearTriggers();
box.clearTreeModes();
box.unblockInput();

const started = Date.now();
const deadline = started + 45000;
(function wait() {
  const missing = [...pending.values()].filter((r) => r.calls === 0);
  if (missing.length && Date.now() < deadline) {
    setTimeout(wait, 50);
    return;
  }
  for (const r of missing) report.entries[r.name].missing.push(r.label);
  report.waitedMs = Date.now() - started;
  // Let late duplicates show.
  setTimeout(() => {
    console.log(JSON.stringify(report));
    process.exit(0);
  }, 300);
})();
