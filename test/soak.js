'use strict';
// A soak of the driver on the simulated desktop: several async chains at once
// mix getTree, find, extract, guards, triggers, input and listeners while
// another reloads the scene. Run for a bound, it reports every callback's
// count, the resident set sampled once a second after a warm-up (with its
// least-squares slope in MB a minute), and the handles and threads before
// and after:
//   node test/soak.js [seconds] [warm-up seconds]     (one JSON line)
// soak.test.js runs a short one; a long one is run by hand.
const fs = require('node:fs');
const { root, messageType } = require('./helpers');
const {
  formWindow, scene, finderBytes, findBytes, guardsBytes, GuardType, toArrayBuffer,
} = require('./app_helpers');

const box = require(root);
const HANDLES = [0x10, 0x20, 0x30];

function sceneFor(round) {
  const windows = [];
  HANDLES.forEach((handle, i) => {
    if ((round + i) % 5 === 4) return;  // closed this round
    const left = 40 + i * 320 + (round % 3) * 4;
    windows.push(formWindow({
      handle, rect: [left, 100, left + 300, 300], okName: round % 2 ? 'OK' : 'Save',
      patch: [(round * 7) % 280, 30],
    }));
  });
  return { ...scene(...windows), foreground: HANDLES[round % HANDLES.length] };
}

function triggerBytes() {
  const type = messageType('Request.Trigger');
  return toArrayBuffer(type.encode(type.fromObject({
    type: 1,
    options: [{ name: 'mouse_button', optionString: '0' },
      { name: 'finder', optionFinder: { applicationSelector: { token: [{ name: '' }] } } }],
  })).finish());
}

function threads() {
  try {
    return fs.readdirSync('/proc/self/task').length;
  } catch {
    return -1;
  }
}

function slope(samples, field = 'rss') {
  // Least squares of `field` (MB) on time (minutes).
  const n = samples.length;
  if (n < 2) return 0;
  const xs = samples.map((s) => s.t / 60000);
  const ys = samples.map((s) => s[field] / (1024 * 1024));
  const mx = xs.reduce((a, b) => a + b, 0) / n;
  const my = ys.reduce((a, b) => a + b, 0) / n;
  let num = 0;
  let den = 0;
  for (let i = 0; i < n; i++) {
    num += (xs[i] - mx) * (ys[i] - my);
    den += (xs[i] - mx) ** 2;
  }
  return den === 0 ? 0 : num / den;
}

async function run(seconds, warmupSeconds) {
  box.sim.load(sceneFor(0));
  const stats = {
    issued: 0, completed: 0, errors: 0, duplicates: 0, missing: 0, thrown: 0,
    reloads: 0, samples: [],
  };
  const open = new Map();
  let nextId = 0;
  // A callback that must come exactly once; resolves the chain's wait.
  function once(label) {
    const id = nextId++;
    stats.issued++;
    let resolve;
    const arrived = new Promise((r) => { resolve = r; });
    open.set(id, label);
    const callback = (error) => {
      if (!open.has(id)) {
        stats.duplicates++;
        return;
      }
      open.delete(id);
      stats.completed++;
      if (error) stats.errors++;
      resolve();
    };
    return { callback, arrived };
  }
  const started = Date.now();
  const end = started + seconds * 1000;
  const warm = started + warmupSeconds * 1000;
  let handlesBefore = 0;
  let threadsBefore = 0;
  const sampler = setInterval(() => {
    if (Date.now() < warm) return;
    if (!stats.samples.length) {
      handlesBefore = process._getActiveHandles().length;
      threadsBefore = threads();
    }
    const m = process.memoryUsage();
    stats.samples.push({ t: Date.now() - warm, rss: m.rss, heap: m.heapUsed + m.external });
  }, 1000);

  async function chain(k) {
    let i = 0;
    while (Date.now() < end) {
      const app = box.getApplication(HANDLES[(i + k) % HANDLES.length]);
      if (!app) {
        await new Promise((r) => setImmediate(r));
        i++;
        continue;
      }
      const waits = [];
      const step = (i + k) % 6;
      if (step === 0) {
        const a = once('getTree');
        app.getTree(a.callback);
        waits.push(a.arrived);
      } else if (step === 1) {
        const a = once('find');
        app.find(findBytes([['window']], [['button']]), a.callback);
        waits.push(a.arrived);
      } else if (step === 2) {
        const a = once('extract');
        app.extract(finderBytes('button'), a.callback);
        const b = once('extractSubTree');
        app.extractSubTree(finderBytes('edit'), b.callback);
        waits.push(a.arrived, b.arrived);
      } else if (step === 3) {
        const a = once('moveMouse');
        app.moveMouse({ finder: finderBytes('edit'), xy: [[4, 0, 0]] }, a.callback);
        const b = once('click');
        app.click(0, 1, b.callback);
        app.sendText('soak');
        waits.push(a.arrived, b.arrived);
      } else if (step === 4) {
        app.addGuards(guardsBytes([
          { type: GuardType.FOUND, id: i, finder: ['button'] },
          { type: GuardType.STOPS_CHANGING, id: i + 1, threshold: '50' },
        ]), () => {});
        const a = once('getTree after guards');
        app.getTree(a.callback);
        waits.push(a.arrived);
        app.clearGuards();
      } else {
        app.addEventListener('treeUpdate', () => {});
        app.addEventListener('imageUpdate', () => {});
        box.addTrigger(triggerBytes(), () => { stats.thrown++; });
        const a = once('getTree with listeners');
        app.getTree(a.callback);
        waits.push(a.arrived);
        app.removeAllEventListeners();
        box.clearTriggers();
      }
      await Promise.all(waits);
      i++;
    }
  }

  async function reloads() {
    let round = 1;
    while (Date.now() < end) {
      box.sim.load(sceneFor(round++));
      stats.reloads++;
      box.sim.userInput({ type: 'mouse', button: 0, x: 150, y: 150 });
      box.sim.userInput({ type: 'mouse', button: 0, up: true, x: 150, y: 150 });
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  await Promise.all([chain(0), chain(1), chain(2), chain(3), reloads()]);
  // Every callback of the last round: the chains waited for them.
  clearInterval(sampler);
  box.clearGuards();
  box.clearTriggers();
  await new Promise((r) => setTimeout(r, 300));
  stats.missing = open.size;
  stats.missingLabels = [...new Set(open.values())];
  stats.rssSlopeMbPerMinute = slope(stats.samples);
  // The JavaScript heap and external buffers: what of the growth is not
  // the driver's native memory.
  stats.jsSlopeMbPerMinute = slope(stats.samples, 'heap');
  stats.rssFirstMb = stats.samples.length ? stats.samples[0].rss / 1048576 : 0;
  stats.rssLastMb = stats.samples.length
    ? stats.samples[stats.samples.length - 1].rss / 1048576 : 0;
  stats.handlesBefore = handlesBefore;
  stats.handlesAfter = process._getActiveHandles().length;
  stats.threadsBefore = threadsBefore;
  stats.threadsAfter = threads();
  stats.samples = stats.samples.length;
  return stats;
}

module.exports = { run };

if (require.main === module) {
  const seconds = Number(process.argv[2] || 60);
  const warmup = Number(process.argv[3] || Math.min(20, seconds / 3));
  run(seconds, warmup).then((stats) => {
    console.log(JSON.stringify(stats));
    process.exit(0);
  });
}
