'use strict';
// box.sim itself: loading scenes, what a load keeps, and the state's form.
const test = require('node:test');
const assert = require('node:assert');
const { loadBox } = require('./helpers');

const box = loadBox();

test('state() starts from the scene defaults', () => {
  box.sim.load({});
  const state = box.sim.state();
  assert.deepStrictEqual(Object.keys(state),
    ['clipboard', 'foreground', 'cursor', 'input', 'opened', 'hotKeys']);
  assert.strictEqual(state.foreground, 0);
  assert.ok(Array.isArray(state.cursor));
});

test('a bad scene is refused with the field named, and the old one stays', () => {
  box.sim.load({ windows: [{ handle: 1, title: 'Old' }] });
  const cases = [
    [{ windows: [{ title: 'no handle' }] }, /windows\[0\]\.handle: is required/],
    [{ windows: [{ handle: 0 }] }, /windows\[0\]\.handle: must not be 0/],
    [{ windows: [{ handle: 2 }, { handle: 2 }] }, /windows\[1\]\.handle: repeats/],
    [{ windows: [{ handle: 2, image: { png: 'AAAA' } }] }, /image\.png/],
    [{ windows: [{ handle: 2, layout: 'fr-FR' }] }, /layout/],
    [{ screen: [0, 0] }, /screen/],
    [{ clipboard: { text: 5 } }, /clipboard\.text: must be a string/],
    [{ clipboard: { text: 'a\ud800' } }, /not representable as JSON/],
  ];
  for (const [scene, message] of cases) {
    assert.throws(() => box.sim.load(scene), { name: 'Error', message });
  }
  assert.throws(() => box.sim.load('{}'), TypeError);
  assert.throws(() => box.sim.load(), TypeError);
  const cyclic = {};
  cyclic.self = cyclic;
  assert.throws(() => box.sim.load(cyclic), TypeError);
  assert.strictEqual(box.getApplication(1).title, 'Old');
});

test('a load keeps the session and takes cursor and clipboard only when given', () => {
  box.sim.load({ cursor: [3, 4], clipboard: { text: 'kept' } });
  box.sim.clearInput();
  box.open('x');
  box.sim.sendInput([{ type: 'key', vk: 65 }]);
  box.sim.load({ windows: [] });
  const state = box.sim.state();
  assert.deepStrictEqual(state.cursor, [3, 4]);
  assert.deepStrictEqual(state.clipboard, { text: 'kept' });
  assert.strictEqual(state.opened.length, 1);
  assert.strictEqual(state.input.length, 1);
  box.sim.clearInput();
  assert.deepStrictEqual(box.sim.state().input, []);
  assert.deepStrictEqual(box.sim.state().opened, []);
});

test('stats count screen reads per application since the load', () => {
  box.sim.load({ windows: [{ handle: -7, title: 'A' }, { handle: 8, title: 'B' }] });
  box.getApplication(-7).getImage();
  box.getApplication(-7).getImage();
  box.getApplication(8).getImage();
  assert.deepStrictEqual(box.sim.stats(), { captures: { '-7': 2, 8: 1 }, walks: {} });
  box.sim.load({ windows: [] });
  assert.deepStrictEqual(box.sim.stats(), { captures: {}, walks: {} });
});

test('userInput and sendInput refuse malformed events', () => {
  const bad = [
    [undefined, TypeError], [{ type: 'wheel' }, TypeError], [{ type: 'key' }, TypeError],
    [{ type: 'key', vk: 0 }, RangeError], [{ type: 'key', vk: 300 }, RangeError],
    [{ type: 'key', vk: 1.5 }, RangeError], [{ type: 'mouse', x: 1 }, TypeError],
    [{ type: 'mouse', button: 3, x: 1, y: 1 }, RangeError],
  ];
  for (const [event, type] of bad) assert.throws(() => box.sim.userInput(event), type);
  assert.throws(() => box.sim.sendInput({}), TypeError);
  assert.throws(() => box.sim.sendInput([{ type: 'pen' }]), TypeError);
  assert.strictEqual(box.sim.userInput({ type: 'mouse', x: 5, y: 6, button: null }), false);
});
