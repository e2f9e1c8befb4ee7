'use strict';
// No lost callback: many find, getTree, extract and moveMouse calls at once,
// while scenes are reloaded (windows close, move and change) and guards come
// and go; every callback arrives exactly once. And callbacks that throw do
// not cost anyone else theirs.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const { root, loadBox } = require('./helpers');
const {
  formWindow, scene, finderBytes, findBytes, guardsBytes, GuardType, within, settle,
} = require('./app_helpers');

const box = loadBox();
const HANDLES = [0x10, 0x20, 0x30];

function randomScene(round) {
  const windows = [];
  HANDLES.forEach((handle, i) => {
    if ((round + i) % 4 === 3) return;  // closed this round
    const left = 40 + i * 320 + (round % 3) * 5;
    windows.push(formWindow({
      handle,
      rect: [left, 100, left + 300, 300],
      okName: round % 2 ? 'OK' : 'Save',
      patch: [(round * 7) % 280, 30],
    }));
  });
  return scene(...windows);
}

test('every queued callback arrives exactly once under scene reloads and guard changes', async () => {
  box.sim.load(randomScene(0));
  const apps = HANDLES.map((handle) => box.getApplication(handle));
  const arrivals = [];
  let issued = 0;
  let errors = 0;
  let allArrived = null;
  const done = new Promise((resolve) => { allArrived = resolve; });
  function track() {
    const id = issued++;
    arrivals[id] = 0;
    return (error, result) => {
      assert.strictEqual(typeof error, 'string');
      assert.ok(typeof result === 'string' || Buffer.isBuffer(result));
      if (error) errors += 1;
      arrivals[id] += 1;
      if (arrivals.filter((n) => n > 0).length === issued) allArrived();
    };
  }

  for (let round = 0; round < 30; round++) {
    for (const app of apps) {
      app.getTree(track());
      app.find(findBytes([['window']], [['button']]), track());
      app.extract(finderBytes(['button', { name: 'OK' }]), track());
      app.extractSubTree(finderBytes('edit'), track());
      app.moveMouse({ finder: finderBytes('edit'), xy: [[4, 0, 0]] }, track());
    }
    const app = apps[round % apps.length];
    if (round % 3 === 0) {
      app.addGuards(guardsBytes([{ type: GuardType.FOUND, id: round, finder: [['button', { name: 'Save' }]] }]),
        () => {});
    } else if (round % 3 === 1) {
      app.clearGuards();
    } else {
      box.clearGuards();
    }
    if (round % 5 === 0) app.addEventListener('treeUpdate', () => {});
    box.sim.load(randomScene(round + 1));
    await new Promise((resolve) => setImmediate(resolve));
  }
  await within(60000, `${issued} callbacks`, (resolve) => done.then(resolve));
  box.sim.load(randomScene(0));
  for (const app of apps) await settle(app);
  assert.deepStrictEqual(arrivals.filter((n) => n !== 1), []);
  assert.ok(errors > 0, 'closed windows and moved names should fail some calls');
  box.clearGuards();
});

test('callbacks that throw go to uncaughtException; the others still arrive', () => {
  const script = `
    const box = require(${JSON.stringify(root)});
    const h = require(${JSON.stringify(`${__dirname}/app_helpers`)});
    const thrown = [];
    process.on('uncaughtException', (e) => { thrown.push(e.message); });
    box.sim.load(h.scene(h.formWindow()));
    const app = box.getApplication(h.FORM);
    const arrived = {};
    const count = (name) => (arrived[name] = (arrived[name] || 0) + 1);
    app.getTree(() => { count('getTree'); throw new Error('getTree'); });
    app.find(h.findBytes(), () => { count('find'); throw new Error('find'); });
    app.extract(h.finderBytes('button'), () => { count('extract'); throw new Error('extract'); });
    app.addEventListener('treeUpdate', () => { count('treeUpdate'); throw new Error('treeUpdate'); });
    app.addEventListener('newImage', () => { count('newImage'); });
    app.addGuards(h.guardsBytes([{ type: h.GuardType.FOUND, id: 1, finder: ['edit'] }]),
      () => { count('guard'); throw new Error('guard'); });
    app.getTree(() => {
      app.getTree(() => {
        setImmediate(() => {
          app.removeAllEventListeners();
          console.log(JSON.stringify({ arrived, thrown: thrown.sort() }));
        });
      });
    });`;
  const result = spawnSync(process.execPath, ['-e', script], {
    cwd: root, encoding: 'utf8', timeout: 30000,
  });
  assert.strictEqual(result.error, undefined, 'the process did not end in time');
  assert.strictEqual(result.status, 0, result.stderr);
  const { arrived, thrown } = JSON.parse(result.stdout);
  assert.deepStrictEqual(arrived,
    { getTree: 1, find: 1, extract: 1, treeUpdate: 1, newImage: 1, guard: 1 });
  assert.deepStrictEqual(thrown, ['extract', 'find', 'getTree', 'guard', 'treeUpdate']);
});
