'use strict';
// blockInput and unblockInput through the low-level hooks of the sim.
const test = require('node:test');
const assert = require('node:assert');
const { loadBox } = require('./helpers');

const box = loadBox();
const VK_PAUSE = 0x13;
const KEYEVENTF_KEYUP = 2;

const key = (vk, up = false) => box.sim.userInput({ type: 'key', vk, up });
const click = (x, y, up = false) => box.sim.userInput({ type: 'mouse', button: 0, up, x, y });

test.beforeEach(() => {
  box.unblockInput();
  box.sim.load({ cursor: [0, 0] });
  box.sim.clearInput();
});

test('user input passes while nothing is blocked', () => {
  assert.strictEqual(key(0x41), false);
  assert.strictEqual(click(10, 20), false);
  assert.deepStrictEqual(box.sim.state().cursor, [10, 20]);
});

test('blocked: the user\'s keys and mouse are swallowed, Pause release ends it', () => {
  box.blockInput();
  box.blockInput();  // twice needs one unblock
  assert.strictEqual(key(0x41), true);
  assert.strictEqual(key(0x41, true), true);
  assert.strictEqual(click(10, 20), true);
  assert.strictEqual(box.sim.userInput({ type: 'mouse', x: 30, y: 30 }), true);
  assert.deepStrictEqual(box.sim.state().cursor, [0, 0]);
  assert.strictEqual(key(VK_PAUSE), true);         // the press is swallowed
  assert.strictEqual(key(VK_PAUSE, true), false);  // the release passes
  assert.strictEqual(key(0x41), false);            // and the block is over
  assert.strictEqual(click(10, 20), false);
});

test('injected input passes throughout a block', () => {
  box.blockInput();
  const sent = box.sim.sendInput([
    { type: 'key', vk: 0x42, scan: 0x30 },
    { type: 'key', vk: 0x42, scan: 0x30, flags: KEYEVENTF_KEYUP },
    { type: 'mouse', flags: 0x0002 },
  ]);
  assert.strictEqual(sent, 3);
  assert.deepStrictEqual(box.sim.state().input, [
    { type: 'key', vk: 0x42, scan: 0x30, flags: 0, call: 1 },
    { type: 'key', vk: 0x42, scan: 0x30, flags: KEYEVENTF_KEYUP, call: 1 },
    { type: 'mouse', flags: 2, dx: 0, dy: 0, data: 0, call: 1 },
  ]);
  assert.strictEqual(key(0x41), true);  // still blocked for the user
});

test('unblockInput when not blocked is harmless', () => {
  box.unblockInput();
  box.unblockInput();
  assert.strictEqual(key(0x41), false);
  box.blockInput();
  box.unblockInput();
  assert.strictEqual(key(0x41), false);
});
