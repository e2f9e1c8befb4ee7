'use strict';
// addTrigger and clearTriggers on the sim: click triggers (buttons,
// applications, components, holding back and replaying clicks) and hot keys.
const test = require('node:test');
const assert = require('node:assert');
const v8 = require('v8');
const vm = require('vm');
const { loadBox, messageType } = require('./helpers');

const box = loadBox();
const Trigger = messageType('Request.Trigger');
const MOUSE_CLICK = 1;
const HOT_KEY = 2;
const VK_MENU = 0x12;
const VK_LCONTROL = 0xa2;
const VK_F7 = 0x76;
const VK_F8 = 0x77;
const WAIT_MS = 5000;

// Window 7 ("App") has an OK button at (20, 30)-(60, 50) and lies over
// window 8 ("Other").
const scene = {
  foreground: 7,
  cursor: [0, 0],
  windows: [
    { handle: 7, title: 'App', processId: 5, rect: [0, 0, 100, 100],
      element: { controlType: 'window', rect: [0, 0, 100, 100], children: [
        { controlType: 'button', name: 'OK', rect: [20, 30, 40, 20] }] } },
    { handle: 8, title: 'Other', processId: 6, rect: [0, 0, 300, 300],
      element: { controlType: 'window', rect: [0, 0, 300, 300] } },
  ],
};

function selector(name, title) {
  const token = { name: name || '', attributes: [] };
  if (title) token.attributes.push({ attribute: 'title', attributeMatchRule: 1, attributeValue: title });
  return { token: [token] };
}

/** A serialized click trigger on the application titled `title` (any when
 * empty), on its components named `component` when given. */
function clickTrigger({ title, component, button, block }) {
  const options = [];
  if (button !== undefined) options.push({ name: 'mouse_button', optionString: String(button) });
  const finder = { applicationSelector: selector('', title) };
  if (component) finder.componentSelector = selector(component);
  options.push({ name: 'finder', optionFinder: finder });
  if (block) options.push({ name: 'block_click', optionString: 'true' });
  return Trigger.encode(Trigger.create({ type: MOUSE_CLICK, options })).finish();
}

function hotKeyTrigger(keycode, modifiers) {
  const options = [{ name: 'keycode', optionString: keycode }];
  if (modifiers !== undefined) options.push({ name: 'modifiers', optionString: modifiers });
  return Trigger.encode(Trigger.create({ type: HOT_KEY, options })).finish();
}

const mouse = (button, up, x, y) => box.sim.userInput({ type: 'mouse', button, up, x, y });
const key = (vk, up = false) => box.sim.userInput({ type: 'key', vk, up });

/** Calls of a trigger's callback, and a promise for the next one. */
function recorder() {
  const calls = [];
  let wake = null;
  const callback = (...args) => {
    calls.push(args);
    if (wake) wake();
  };
  callback.calls = calls;
  callback.next = (count = calls.length + 1) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no trigger callback')), WAIT_MS);
    wake = () => {
      if (calls.length >= count) {
        clearTimeout(timer);
        wake = null;
        resolve(calls);
      }
    };
    wake();
  });
  return callback;
}

// Replays happen right after the callbacks of the same evaluation; one turn
// of the event loop later they are in the input log.
const afterCallbacks = () => new Promise((resolve) => setImmediate(resolve));

/** The input log, short: "cursor x,y", "down 0", "up 0", "key vk up". */
function inputLog() {
  const buttons = { 2: 'down 0', 4: 'up 0', 8: 'down 1', 16: 'up 1', 32: 'down 2', 64: 'up 2' };
  return box.sim.state().input.map((r) => {
    if (r.type === 'cursor') return `cursor ${r.x},${r.y}`;
    if (r.type === 'mouse') return buttons[r.flags];
    return `key ${r.vk} ${r.flags & 2 ? 'up' : 'down'}`;
  });
}

test.beforeEach(() => {
  box.clearTriggers();
  box.clearTreeModes();
  box.sim.load(scene);
  box.sim.clearInput();
});

test.after(() => box.clearTriggers());

test('a right-button trigger ignores left clicks', async () => {
  const right = recorder();
  const sentinel = recorder();
  box.addTrigger(clickTrigger({ title: 'App', button: 1 }), right);
  box.addTrigger(clickTrigger({ title: 'App' }), sentinel);  // left by default
  assert.strictEqual(mouse(0, false, 5, 5), false);  // nothing is held back
  mouse(0, true, 5, 5);
  await sentinel.next();
  assert.deepStrictEqual(right.calls, []);
  mouse(1, false, 5, 5);
  await right.next();
  assert.deepStrictEqual(right.calls, [['7', '']]);
  assert.deepStrictEqual(inputLog(), []);
});

test('an application trigger fires on any click on that application only', async () => {
  const app = recorder();
  const any = recorder();
  box.addTrigger(clickTrigger({ title: 'Other' }), app);
  box.addTrigger(clickTrigger({}), any);
  mouse(0, false, 5, 5);      // App
  await any.next(1);
  mouse(0, false, 250, 250);  // Other, where App does not cover it
  await any.next(2);
  assert.deepStrictEqual(app.calls, [['8', '']]);
});

test('a component trigger fires inside a matched component only', async () => {
  const button = recorder();
  const sentinel = recorder();
  box.addTrigger(clickTrigger({ title: 'App', component: 'button' }), button);
  box.addTrigger(clickTrigger({ title: 'App' }), sentinel);
  for (const [x, y] of [[60, 50], [61, 50], [20, 30]]) {
    mouse(0, false, x, y);
    await sentinel.next();
  }
  const id = ':root>button:nth-child(1)';
  assert.deepStrictEqual(button.calls, [['7', id], ['7', id]]);
});

test('a blocking trigger that fires swallows the click, down and up', async () => {
  const block = recorder();
  box.addTrigger(clickTrigger({ title: 'App', component: 'button', block: true }), block);
  assert.strictEqual(mouse(0, false, 30, 40), true);
  assert.strictEqual(mouse(0, true, 30, 40), true);
  await block.next();
  await afterCallbacks();
  assert.deepStrictEqual(inputLog(), []);
  assert.deepStrictEqual(block.calls, [['7', ':root>button:nth-child(1)']]);
});

test('a blocking trigger that does not fire replays the click: down, then up', async () => {
  // Before the mend the up reached the application first and the replayed
  // down left the button pressed.
  const block = recorder();
  const sentinel = recorder();
  box.addTrigger(clickTrigger({ title: 'App', component: 'edit', block: true }), block);
  box.addTrigger(clickTrigger({ title: 'App' }), sentinel);
  assert.strictEqual(mouse(0, false, 30, 40), true);
  assert.strictEqual(mouse(0, true, 30, 40), true);
  await sentinel.next();
  await afterCallbacks();
  assert.deepStrictEqual(block.calls, []);
  assert.deepStrictEqual(inputLog(), ['cursor 30,40', 'down 0', 'up 0']);
  assert.deepStrictEqual(box.sim.state().cursor, [30, 40]);
});

test('a click still held when the evaluation ends gets its down back; the up passes', async () => {
  const sentinel = recorder();
  box.addTrigger(clickTrigger({ title: 'App', component: 'edit', block: true }), () => {});
  box.addTrigger(clickTrigger({ title: 'App' }), sentinel);
  assert.strictEqual(mouse(0, false, 30, 40), true);
  await sentinel.next();
  await afterCallbacks();
  assert.deepStrictEqual(inputLog(), ['cursor 30,40', 'down 0']);
  assert.strictEqual(mouse(0, true, 30, 40), false);
});

test('two clicks evaluated at once each call back with their own ids', async () => {
  const any = recorder();
  box.addTrigger(clickTrigger({ block: true }), () => {});  // holds both back
  box.addTrigger(clickTrigger({}), any);
  mouse(0, false, 5, 5);
  mouse(0, true, 5, 5);
  mouse(0, false, 250, 250);
  mouse(0, true, 250, 250);
  await any.next(2);
  assert.deepStrictEqual(any.calls.map((c) => c[0]).sort(), ['7', '8']);
});

test('a throwing callback is logged and the next trigger is still called', async () => {
  const second = recorder();
  box.addTrigger(clickTrigger({ title: 'App' }), () => { throw new Error('boom'); });
  box.addTrigger(clickTrigger({ title: 'App' }), second);
  mouse(0, false, 5, 5);
  await second.next();
  assert.deepStrictEqual(second.calls, [['7', '']]);
});

test('tree modes decide which tree a click is evaluated against', async () => {
  const Request = messageType('Request');
  const none = Request.encode(Request.create({
    treeModes: [{ treeModeType: 0, finder: { applicationSelector: selector('', 'App') } }],
  })).finish();
  box.addTreeModes(none);
  const empty = recorder();
  const button = recorder();
  const sentinel = recorder();
  box.addTrigger(clickTrigger({ title: 'App', component: 'button' }), button);
  box.addTrigger(clickTrigger({ title: 'App', component: 'empty' }), empty);
  box.addTrigger(clickTrigger({ title: 'App' }), sentinel);
  mouse(0, false, 30, 40);
  await sentinel.next();
  assert.deepStrictEqual(button.calls, []);
  assert.deepStrictEqual(empty.calls, [['7', ':root']]);
});

test('hot keys: ids 0 and 1, restarting after clearTriggers; "6" is Alt + Ctrl', () => {
  box.addTrigger(hotKeyTrigger('VK_F7', '6'), () => {});
  box.addTrigger(hotKeyTrigger('VK_F8', '1'), () => {});
  assert.deepStrictEqual(box.sim.state().hotKeys, [
    { id: 0, modifiers: 3, vk: VK_F7 },
    { id: 1, modifiers: 4, vk: VK_F8 },
  ]);
  box.clearTriggers();
  assert.deepStrictEqual(box.sim.state().hotKeys, []);
  box.addTrigger(hotKeyTrigger('VK_F8'), () => {});
  assert.deepStrictEqual(box.sim.state().hotKeys, [{ id: 0, modifiers: 0, vk: VK_F8 }]);
});

test('a hot key taken by another program, or an unknown key, adds nothing', () => {
  box.sim.load({ ...scene, reservedHotKeys: [{ modifiers: 2, vk: VK_F7 }] });
  const callback = () => {};
  assert.strictEqual(box.addTrigger(hotKeyTrigger('VK_F7', '4'), callback), callback);
  box.addTrigger(hotKeyTrigger('VK_NOT_A_KEY', '4'), callback);
  assert.deepStrictEqual(box.sim.state().hotKeys, []);
  // The next one still gets id 0.
  box.addTrigger(hotKeyTrigger('VK_F8', '4'), callback);
  assert.deepStrictEqual(box.sim.state().hotKeys, [{ id: 0, modifiers: 2, vk: VK_F8 }]);
});

test('numbers that are not decimal throw and add nothing', () => {
  assert.throws(() => box.addTrigger(hotKeyTrigger('VK_F7', 'ctrl'), () => {}),
    { message: 'invalid stoi argument' });
  assert.throws(() => box.addTrigger(clickTrigger({ button: 'left' }), () => {}),
    { message: 'invalid stoi argument' });
  assert.throws(() => box.addTrigger(hotKeyTrigger('VK_F7', '4')), TypeError);
  assert.deepStrictEqual(box.sim.state().hotKeys, []);
  assert.strictEqual(mouse(0, false, 5, 5), false);
});

test('a hot key releases its modifiers, then calls back with two undefined values', async () => {
  let logAtCall = null;
  const hotKey = recorder();
  box.addTrigger(hotKeyTrigger('VK_F7', '6'), (...args) => {
    logAtCall = inputLog();
    hotKey(...args);
  });
  key(VK_MENU);
  key(VK_LCONTROL);
  key(VK_F7);
  await hotKey.next();
  assert.deepStrictEqual(hotKey.calls, [[undefined, undefined]]);
  assert.deepStrictEqual(logAtCall, [
    'key 164 up', 'key 165 up', 'key 162 up', 'key 163 up']);
});

test('clearTriggers releases the callbacks', async () => {
  v8.setFlagsFromString('--expose-gc');
  const gc = vm.runInNewContext('gc');
  let released = 0;
  const registry = new FinalizationRegistry(() => { released++; });
  (() => {
    const click = () => {};
    const hot = () => {};
    registry.register(click, 'click');
    registry.register(hot, 'hot');
    box.addTrigger(clickTrigger({ title: 'App' }), click);
    box.addTrigger(hotKeyTrigger('VK_F7'), hot);
  })();
  box.clearTriggers();
  for (let i = 0; i < 50 && released < 2; i++) {
    gc();
    await afterCallbacks();
  }
  assert.strictEqual(released, 2);
});

// What broke: bytes that do not parse (or no buffer at all) added nothing
// and raised nothing; a click trigger without a usable finder was kept, so
// it never fired, and a blocking one held back every click.
test('addTrigger refuses garbage and triggers that could never fire', () => {
  box.clearTriggers();
  const garbage = new Uint8Array([0xff, 0xff, 0xff]);
  for (const bytes of [garbage, undefined, null, true, 0]) {
    assert.throws(() => box.addTrigger(bytes, () => {}), TypeError, String(bytes));
  }
  const noFinder = Trigger.encode(Trigger.create({
    type: MOUSE_CLICK, options: [{ name: 'block_click', optionString: 'true' }],
  })).finish();
  assert.throws(() => box.addTrigger(noFinder, () => {}), /needs a "finder" option/);
  const badPattern = Trigger.encode(Trigger.create({
    type: MOUSE_CLICK,
    options: [{ name: 'finder', optionFinder: { applicationSelector: selector('', 'App'), contentMatcher: '(' } },
      { name: 'block_click', optionString: 'true' }],
  })).finish();
  assert.throws(() => box.addTrigger(badPattern, () => {}), /Invalid content pattern/);
  // Nothing was kept: a click passes at once.
  box.sim.load(scene);
  box.sim.clearInput();
  assert.strictEqual(mouse(0, false, 30, 40), false);
  assert.strictEqual(mouse(0, true, 30, 40), false);
});
