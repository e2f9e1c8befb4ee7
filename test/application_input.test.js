'use strict';
// The input actions of Win32Application on the sim: moveMouse to found
// components and to the application, clicks, buttons, the wheel, keys,
// text and bringing to front.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const { loadBox, messageType, root } = require('./helpers');
const {
  formWindow, scene, finderBytes, decodeStateChange, call,
} = require('./app_helpers');

const box = loadBox();

// Every test gets a window of its own, so that no state, listener or guard
// of an earlier test reaches it.
let FORM = 0x1000;
const form = (options = {}) => formWindow({ handle: FORM, ...options });
const Type = messageType('StateChange').Type;
const MOUSEEVENTF = { LEFTDOWN: 0x2, LEFTUP: 0x4, RIGHTDOWN: 0x8, RIGHTUP: 0x10, WHEEL: 0x800, HWHEEL: 0x1000 };
const KEYEVENTF_KEYUP = 2;

let app;
test.beforeEach(() => {
  FORM += 1;
  box.sim.load({ ...scene(form(), form({ handle: 0x20, rect: [500, 100, 700, 300] })),
    cursor: [1, 2], foreground: 0x20 });
  box.sim.clearInput();
  app = box.getApplication(FORM);
});

const input = () => box.sim.state().input;

test('moveMouse goes to an anchor of the found component, point after point', async () => {
  // OK is at (110, 160), 80 x 24.
  const [error, buffer] = await call(app.moveMouse.bind(app),
    { finder: finderBytes(['button', { name: 'OK' }]), xy: [[0, 0, 0], [4, 0, 0], [8, 2, -3]] });
  assert.strictEqual(error, '');
  const message = decodeStateChange(buffer);
  assert.strictEqual(message.type, Type.MOUSE);
  assert.strictEqual(message.applicationId, FORM);
  assert.deepStrictEqual(message.mouse, { x: 191, y: 180 });
  assert.deepStrictEqual(input().filter((r) => r.type === 'cursor').map((r) => [r.x, r.y]),
    [[110, 160], [150, 172], [191, 180]]);
  assert.deepStrictEqual(box.sim.state().cursor, [191, 180]);
});

test('moveMouse without a finder: anchor 4 is the centre of the application', async () => {
  const [error, buffer] = await call(app.moveMouse.bind(app), { xy: [[4, 0, 0]] });
  assert.strictEqual(error, '');
  assert.deepStrictEqual(decodeStateChange(buffer).mouse, { x: 250, y: 200 });
  assert.deepStrictEqual(box.sim.state().cursor, [250, 200]);
});

test('moveMouse to a component that is not there leaves the cursor', async () => {
  const [error, buffer] = await call(app.moveMouse.bind(app),
    { finder: finderBytes('dialog'), xy: [[4, 0, 0]] });
  assert.strictEqual(error, 'The component to MoveMouse to cannot be found in the application.');
  assert.deepStrictEqual(decodeStateChange(buffer).mouse, { x: -1, y: -1 });
  assert.deepStrictEqual(box.sim.state().cursor, [1, 2]);
  assert.deepStrictEqual(input(), []);
});

test('moveMouse with no point reports (-1, -1); bad arguments', async () => {
  const [, buffer] = await call(app.moveMouse.bind(app), {});
  assert.deepStrictEqual(decodeStateChange(buffer).mouse, { x: -1, y: -1 });
  // Without options nothing moves, and a callback hears why (it used to be
  // left waiting for ever).
  for (const options of [null, undefined, 42]) {
    const [error, result] = await call(app.moveMouse.bind(app), options);
    assert.strictEqual(error, 'moveMouse expects an options object');
    assert.strictEqual(result, '');
  }
  assert.strictEqual(app.moveMouse({ xy: [[4, 0, 0]] }, null), undefined);
  assert.throws(() => app.moveMouse({ xy: 4 }, () => {}), TypeError);
  assert.throws(() => app.moveMouse({ xy: [4] }, () => {}), TypeError);
  assert.throws(() => app.moveMouse({ finder: 'button' }, () => {}), TypeError);
  assert.throws(() => app.moveMouse({}, {}), TypeError);
  assert.deepStrictEqual(input(), []);
});

test('click sends count clicks as separate calls and calls back at once', () => {
  let message = null;
  assert.strictEqual(app.click(1, 2, (error, buffer) => {
    assert.strictEqual(error, '');
    message = decodeStateChange(buffer);
  }), undefined);
  assert.strictEqual(message.type, Type.MOUSE_CLICK);
  assert.strictEqual(message.applicationId, FORM);
  assert.deepStrictEqual(input().map((r) => [r.flags, r.call]), [
    [MOUSEEVENTF.RIGHTDOWN, 1], [MOUSEEVENTF.RIGHTUP, 2],
    [MOUSEEVENTF.RIGHTDOWN, 3], [MOUSEEVENTF.RIGHTUP, 4]]);
});

test('click of an unknown button sends nothing but still calls back', () => {
  let called = 0;
  app.click(7, 1, () => { called += 1; });
  assert.strictEqual(called, 1);
  app.click(0);  // no callback, one click
  assert.deepStrictEqual(input().map((r) => r.flags), [MOUSEEVENTF.LEFTDOWN, MOUSEEVENTF.LEFTUP]);
  assert.throws(() => app.click(0, 1, 'x'), TypeError);
  assert.throws(() => app.click(), TypeError);
});

test('toggleMouse and scrollMouse', () => {
  app.toggleMouse(0, true);
  app.toggleMouse(0, 0);
  app.scrollMouse(-3);
  app.scrollMouse(2, true);
  app.scrollMouse(1, 'yes');  // not a boolean: vertical
  assert.deepStrictEqual(input().map((r) => [r.flags, r.data]), [
    [MOUSEEVENTF.LEFTDOWN, 0], [MOUSEEVENTF.LEFTUP, 0],
    [MOUSEEVENTF.WHEEL, -360], [MOUSEEVENTF.HWHEEL, 240], [MOUSEEVENTF.WHEEL, 120]]);
});

test('toggleKey answers whether the key name is known', () => {
  assert.strictEqual(app.toggleKey('VK_NOT_A_KEY', true), false);
  assert.deepStrictEqual(input(), []);
  assert.strictEqual(app.toggleKey('VK_RETURN', true), true);
  assert.strictEqual(app.toggleKey('VK_RETURN', false), true);
  assert.deepStrictEqual(input().map((r) => [r.vk, r.flags & KEYEVENTF_KEYUP]),
    [[0x0d, 0], [0x0d, KEYEVENTF_KEYUP]]);
});

test('pressKey sends a named key with modifiers, or a keystroke list', () => {
  assert.strictEqual(app.pressKey('VK_DELETE', 4), true);
  const vks = input().map((r) => r.vk);
  assert.ok(vks.includes(0x2e), JSON.stringify(vks));
  box.sim.clearInput();
  assert.strictEqual(app.pressKey('v10 v41 v41,fu v10,fu', 0), true);
  assert.deepStrictEqual(input().map((r) => r.vk), [0x10, 0x41, 0x41, 0x10]);
  box.sim.clearInput();
  // A list that does not parse sends nothing, and says so.
  assert.strictEqual(app.pressKey('v10 vZZ', 0), false);
  assert.deepStrictEqual(input(), []);
});

test('sendText types in the window\'s layout', () => {
  app.sendText('Ab');
  const keys = input().filter((r) => r.type === 'key');
  assert.deepStrictEqual(keys.filter((r) => !(r.flags & KEYEVENTF_KEYUP)).map((r) => r.vk),
    [0x10, 0x41, 0x42]);
  assert.ok(keys.every((r) => r.call === 1));
});

test('bringToFront makes the window the foreground', () => {
  assert.strictEqual(box.sim.state().foreground, 0x20);
  app.bringToFront();
  assert.strictEqual(box.sim.state().foreground, FORM);
});

// What broke: sendText() typed "undefined", an object typed "[object
// Object]", and a 10 MB string held the main thread for seconds and took a
// gigabyte.
test('sendText refuses what is not text, and text beyond its bound', () => {
  for (const text of [undefined, null, 42, {}, ['a']]) {
    assert.throws(() => app.sendText(text), TypeError);
  }
  assert.throws(() => app.sendText(), TypeError);
  for (const text of ['x'.repeat((1 << 20) + 1), 'x'.repeat(10 << 20), '\u00e9'.repeat((1 << 19) + 1)]) {
    assert.throws(() => app.sendText(text), {
      name: 'RangeError', message: /at most 1048576 bytes/,
    });
  }
  const typed = input().length;
  app.sendText('');  // nothing to type, no error
  assert.strictEqual(input().length, typed);
});

// What broke: click(0, -2147483649) became 2147483647 clicks and hung the
// main thread.
test('click refuses counts outside 0 to 100 before sending anything', () => {
  const before = input().length;
  for (const count of [-1, 101, -2147483649, 2 ** 31, Infinity, -Infinity]) {
    assert.throws(() => app.click(0, count), RangeError, String(count));
  }
  assert.strictEqual(input().length, before);
  app.click(0, 0);
  assert.strictEqual(input().length, before);
});

// What broke: a megabyte of text was typed on the main thread, which held
// the event loop for seconds: no timer, I/O or callback ran meanwhile.
test('long text is typed while the event loop turns, and input asked for after it follows it', async () => {
  // 1 MiB, 256 slices of 4096; a quarter of it against the sanitized addon,
  // which types about twenty times slower.
  const sanitized = /libasan/.test(process.env.LD_PRELOAD || '');
  const slices = sanitized ? 64 : 256;
  const text = 'ab'.repeat(slices * 2048);
  const lastCall = () => input().at(-1)?.call ?? 0;
  const typed = new Promise((resolve) => { app.sendText(text, (...args) => resolve(args)); });
  app.click(0, 1);  // answers nothing: queued behind the text
  const after = new Promise((resolve) => { app.sendText('Z', (error) => resolve(error)); });
  const callsWhenTheTimerFired = await new Promise((resolve) => { setTimeout(() => resolve(lastCall()), 0); });
  assert.ok(callsWhenTheTimerFired < slices, `the timer ran after ${callsWhenTheTimerFired} of ${slices} slices`);
  assert.deepStrictEqual(await typed, ['', '']);
  assert.strictEqual(await after, '');
  const UP = KEYEVENTF_KEYUP;
  assert.deepStrictEqual(input().slice(-8).map((r) => [r.type, r.vk ?? r.flags, r.vk === undefined ? 0 : r.flags & UP, r.call]), [
    ['key', 0x42, 0, slices], ['key', 0x42, UP, slices],
    ['mouse', MOUSEEVENTF.LEFTDOWN, 0, slices + 1], ['mouse', MOUSEEVENTF.LEFTUP, 0, slices + 2],
    ['key', 0x10, 0, slices + 3], ['key', 0x5a, 0, slices + 3], ['key', 0x5a, UP, slices + 3],
    ['key', 0x10, UP, slices + 3]]);
});

test('short text, keys and clicks while nothing is queued are sent before the call returns', () => {
  let answer = null;
  app.sendText('a', (...args) => { answer = args; });
  assert.strictEqual(app.pressKey('VK_RETURN', 0), true);
  app.click(0, 1);
  assert.deepStrictEqual(input().map((r) => r.call), [1, 1, 2, 2, 3, 4]);
  assert.strictEqual(answer, null, 'the callback comes on a later turn');
  assert.throws(() => app.sendText('a', 'not a function'), TypeError);
  return new Promise((resolve) => { setImmediate(resolve); }).then(() => {
    assert.deepStrictEqual(answer, ['', '']);
  });
});

// Text still queued when the script ends is typed first; process.exit()
// in the middle of it ends the process at once and cleanly.
test('the process waits for queued text, and exits cleanly in the middle of it', () => {
  const script = (exit) => `
    const { loadBox } = require(${JSON.stringify(`${root}/test/helpers`)});
    const { formWindow, scene } = require(${JSON.stringify(`${root}/test/app_helpers`)});
    const box = loadBox();
    box.sim.load({ ...scene(formWindow({ handle: 0x1000 })), foreground: 0x1000 });
    box.sim.clearInput();
    box.getApplication(0x1000).sendText('ab'.repeat(1 << 15));
    process.on('exit', () => { console.log(JSON.stringify(box.sim.state().input.at(-1) ?? null)); });
    ${exit ? 'setImmediate(() => process.exit(3));' : ''}`;
  const ended = spawnSync(process.execPath, ['-e', script(false)], { encoding: 'utf8', timeout: 60000 });
  assert.strictEqual(ended.status, 0, ended.stderr);
  const last = JSON.parse(ended.stdout);
  assert.deepStrictEqual([last.vk, last.flags, last.call], [0x42, KEYEVENTF_KEYUP, 16], ended.stdout);
  const exited = spawnSync(process.execPath, ['-e', script(true)], { encoding: 'utf8', timeout: 60000 });
  assert.strictEqual(exited.signal, null, exited.stderr);
  assert.strictEqual(exited.status, 3, exited.stderr);
  assert.ok((JSON.parse(exited.stdout)?.call ?? 0) < 16, exited.stdout);
});
