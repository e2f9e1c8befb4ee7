'use strict';
// addGuards and clearGuards of Win32Application, and the driver-level
// clearGuards, on the sim.
const test = require('node:test');
const assert = require('node:assert');
const { loadBox, messageType } = require('./helpers');
const {
  formWindow, scene, guardsBytes, GuardType, decodeResponse, settle, EventLog,
  reporter, within,
} = require('./app_helpers');

const box = loadBox();

// Every test gets a window of its own, so that no state, listener or guard
// of an earlier test reaches it.
let FORM = 0x1000;
const form = (options = {}) => formWindow({ handle: FORM, ...options });

let app;
test.beforeEach(() => {
  FORM += 1;
  box.clearGuards();
  box.sim.load(scene(form()));
  app = box.getApplication(FORM);
});

test('a found guard is reported once, with its component and box', async () => {
  const callback = reporter();
  app.addGuards(guardsBytes([
    { type: GuardType.FOUND, id: 7, choiceId: 3, finder: [['button', { name: 'Cancel' }]] },
    { type: GuardType.FOUND, id: 8, finder: ['edit'] },
  ]), callback);
  const { error, response } = await callback.next();
  assert.strictEqual(error, '');
  assert.strictEqual(response.type, messageType('Response').Type.GUARD);
  assert.strictEqual(response.guard.id, 7);
  assert.strictEqual(response.guard.choiceId, 3);
  assert.strictEqual(response.guard.applicationId, String(FORM));
  assert.match(response.guard.componentId, /^:root>button:nth-child\(3\)$/);
  assert.deepStrictEqual(response.guard.boundingBox, { x: 200, y: 160, width: 80, height: 24 });
  await settle(app);
  assert.strictEqual(callback.reports.length, 0);
});

test('a guard waits for the component, and a new set re-arms the manager', async () => {
  const first = reporter();
  app.addGuards(guardsBytes([{ type: GuardType.FOUND, id: 1, finder: [['button', { name: 'Save' }]] }]), first);
  await settle(app);
  assert.strictEqual(first.reports.length, 0);
  box.sim.load(scene(form({ okName: 'Save', patch: [20, 70] })));
  assert.strictEqual((await first.next()).response.guard.id, 1);

  // The reports of a new set go to the new callback.
  const second = reporter();
  app.addGuards(guardsBytes([{ type: GuardType.REMOVED, id: 2, finder: [['button', { name: 'Save' }]] }]), second);
  box.sim.load(scene(form({ okName: 'OK', patch: [30, 70] })));
  const { response } = await second.next();
  assert.strictEqual(response.guard.id, 2);
  assert.strictEqual(response.guard.componentId, '');
  assert.strictEqual(response.guard.boundingBox, null);
  assert.strictEqual(first.reports.length, 0);
});

test('tree stops changing: reported after a quiet time, without component', async () => {
  const callback = reporter();
  app.addGuards(guardsBytes([{ type: GuardType.STOPS_CHANGING, id: 4, threshold: '150' }]), callback);
  const { response } = await callback.next();
  assert.strictEqual(response.guard.id, 4);
  assert.strictEqual(response.guard.componentId, '');
  assert.strictEqual(response.guard.boundingBox, null);
});

test('a threshold that is not a number throws and keeps the earlier set', async () => {
  const first = reporter();
  app.addGuards(guardsBytes([{ type: GuardType.FOUND, id: 1, finder: [['text', { name: 'Saved' }]] }]), first);
  const second = reporter();
  assert.throws(
    () => app.addGuards(guardsBytes([{ type: GuardType.STOPS_CHANGING, id: 2, threshold: 'soon' }]), second),
    (e) => e instanceof Error && e.message === 'invalid stoi argument');
  assert.throws(
    () => app.addGuards(guardsBytes([{ type: GuardType.STOPS_CHANGING, id: 3, threshold: '99999999999' }]), second),
    { message: 'stoi argument out of range' });
  assert.throws(() => app.addGuards(new Uint8Array([0xff]).buffer, second),
    { message: /Invalid guards/ });
  assert.throws(() => app.addGuards(Buffer.alloc(0), second), TypeError);
  assert.throws(() => app.addGuards(new ArrayBuffer(0)), TypeError);

  const window = form();
  window.element.children.push({ controlType: 'text', name: 'Saved', rect: [150, 150, 50, 20] });
  window.image.png = form({ patch: [5, 5] }).image.png;
  box.sim.load(scene(window));
  assert.strictEqual((await first.next()).response.guard.id, 1);
  assert.strictEqual(second.reports.length, 0);
});

test('clearGuards of an application silences its guards', async () => {
  const callback = reporter();
  app.addGuards(guardsBytes([{ type: GuardType.FOUND, id: 1, finder: [['button', { name: 'Save' }]] }]), callback);
  app.clearGuards();
  app.clearGuards();  // nothing left: harmless
  box.sim.load(scene(form({ okName: 'Save', patch: [20, 70] })));
  await settle(app);
  assert.strictEqual(callback.reports.length, 0);
});

test('the driver-level clearGuards also removes the windows\' listeners', async () => {
  const callback = reporter();
  const log = new EventLog(app, ['treeUpdate']);
  app.addGuards(guardsBytes([{ type: GuardType.NOT_FOUND, id: 5, finder: ['dialog'] }]), callback);
  assert.strictEqual((await callback.next()).response.guard.id, 5);
  await log.next('treeUpdate');
  box.clearGuards();
  box.clearGuards();
  box.sim.load(scene(form({ okName: 'Save', patch: [20, 70] })));
  await settle(app);
  assert.strictEqual(log.count('treeUpdate'), 0);
});

test('a guard callback that installs the next set from its report', async () => {
  const seen = [];
  const next = reporter();
  app.addGuards(guardsBytes([{ type: GuardType.FOUND, id: 1, finder: ['edit'] }]), (error, buffer) => {
    seen.push(decodeResponse(buffer).guard.id);
    app.addGuards(guardsBytes([{ type: GuardType.FOUND, id: 2, finder: ['button'] }]), next);
  });
  assert.strictEqual((await next.next()).response.guard.id, 2);
  assert.deepStrictEqual(seen, [1]);
});

// What broke: a guard that held at install time was reported inside
// addGuards, so a callback that added it again nested one addGuards in the
// next until the stack overflowed and Node exited.
test('a guard re-added from its own report 10,000 times never nests', async () => {
  await settle(app);  // the window has a tree: the guard holds at install
  const bytes = guardsBytes([{ type: GuardType.FOUND, id: 1, finder: ['edit'] }]);
  let rounds = 0;
  let depth = 0;
  let deepest = 0;
  let inside = false;
  await within(120000, '10,000 reports', (resolve) => {
    const callback = (error, buffer) => {
      assert.strictEqual(inside, false, 'reported inside addGuards');
      assert.strictEqual(error, '');
      assert.strictEqual(decodeResponse(buffer).guard.id, 1);
      depth += 1;
      deepest = Math.max(deepest, depth);
      rounds += 1;
      if (rounds < 10000) {
        inside = true;
        app.addGuards(bytes, callback);
        inside = false;
      } else {
        resolve();
      }
      depth -= 1;
    };
    inside = true;
    app.addGuards(bytes, callback);
    inside = false;
  });
  assert.strictEqual(rounds, 10000);
  assert.strictEqual(deepest, 1);
});
