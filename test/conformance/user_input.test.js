'use strict';
// Conformance, the user's input: hot keys, click triggers (passing the click
// on or holding it back), and blockInput ended by Pause, with the user's
// presses coming from outside the driver (backend.user), on the backend
// under test (backend.js).
const test = require('node:test');
const assert = require('node:assert');
const { messageType } = require('../helpers');
const { within } = require('./reports');
const {
  backend, options, needs, BUTTON, nodesOf, pick, pointAt,
} = require('./suite');

const TITLE = `Conformance User ${process.pid}`;
let started;
let presses = 0;

test.before(async () => {
  if (!backend.skip) started = await backend.startApp(TITLE);
});

test.afterEach(() => {
  if (backend.skip) return;
  backend.box.clearTriggers();
  backend.box.unblockInput();
});

test.after(() => {
  if (!backend.skip) backend.close();
});

const HOT_KEY = 2;
const MOUSE_CLICK = 1;

function triggerBytes(object) {
  const type = messageType('Request.Trigger');
  return type.encode(type.fromObject(object)).finish();
}

const token = (name, attributes) => ({
  name,
  attributes: Object.entries(attributes)
    .map(([attribute, attributeValue]) => ({ attribute, attributeMatchRule: 1, attributeValue })),
});

/** A promise for the next call of a trigger added with `bytes`. */
function addTrigger(bytes) {
  return new Promise((resolve) => backend.box.addTrigger(bytes, (...ids) => resolve(ids)));
}

/** The user clicks where the pointer is; resolves once the button saw the next press. */
async function userPress() {
  backend.user.click();
  const clicked = await started.reports.next((r) => r.event === 'clicked', 10000, 'the user\'s press');
  presses += 1;
  assert.strictEqual(clicked.count, presses, 'no press held back before reached the button');
}

test('a hot key pressed by the user calls its trigger', options, async () => {
  // Modifier bits: 1 Shift, 2 Alt, 4 Ctrl.
  const fired = addTrigger(triggerBytes({
    type: HOT_KEY,
    options: [{ name: 'keycode', optionString: 'VK_F7' }, { name: 'modifiers', optionString: '5' }],
  }));
  backend.user.keys('VK_CONTROL', 'VK_SHIFT', 'VK_F7');
  assert.deepStrictEqual(await within(10000, 'the hot key', (resolve) => fired.then(resolve)),
    [undefined, undefined]);
});

const clickCases = [
  { what: 'passes the click on', block: false },
  { what: 'holds the click back', block: true },
];

for (const c of clickCases) {
  test(`a click trigger on the button reports it and ${c.what}`, needs('accessibleTree'), async () => {
    const { app } = started;
    const button = pick(await nodesOf(app), 'button', 'Press me');
    const fired = addTrigger(triggerBytes({
      type: MOUSE_CLICK,
      options: [
        { name: 'finder', optionFinder: {
          applicationSelector: { token: [token('', { title: TITLE })] },
          componentSelector: { token: [token(BUTTON[0], BUTTON[1])] } } },
        { name: 'block_click', optionString: String(c.block) },
      ],
    }));
    await pointAt(app, BUTTON);
    started.reports.clear();
    if (c.block) {
      backend.user.click();
    } else {
      await userPress();
    }
    const ids = await within(10000, 'the click trigger', (resolve) => fired.then(resolve));
    assert.deepStrictEqual(ids, [app.id, button.id]);
    backend.box.clearTriggers();
    // A held click never reaches the button: the next one is its next press.
    if (c.block) await userPress();
  });
}

test('blockInput swallows the user\'s clicks until the user presses Pause', {
  skip: backend.skip,
}, async () => {
  await pointAt(started.app, BUTTON);
  started.reports.clear();
  backend.box.blockInput();
  backend.user.click();  // swallowed
  backend.user.keys('VK_PAUSE');
  await userPress();  // the next press, so the swallowed one never arrived
});
