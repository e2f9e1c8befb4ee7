'use strict';
// The trigger part of the demo: a hot key that the driver reacts to (it
// reads the application in front and releases the keys the user still
// holds), and a click on a button that a trigger catches and keeps from the
// application.
//
// On the simulated desktop the user's key presses and click are simulated;
// on a real desktop the demo waits a few seconds for the user.
const path = require('path');
const { contractType } = require('./contract');

const WINDOW = 0x4200;
const VK_MENU = 0x12;
const VK_CONTROL = 0x11;
const VK_H = 0x48;
const WAIT_MS = 10000;
const MOUSE_CLICK = 1;
const HOT_KEY = 2;

function scene() {
  return {
    processId: 1,
    foreground: WINDOW,
    cursor: [0, 0],
    windows: [{
      handle: WINDOW, title: 'Orders', processId: 4200, rect: [100, 100, 500, 400],
      processPath: '\\Device\\HarddiskVolume2\\orders.exe',
      element: {
        controlType: 'window', name: 'Orders', rect: [100, 100, 400, 300],
        children: [{ controlType: 'button', name: 'Delete all', rect: [120, 340, 120, 30] }],
      },
    }],
  };
}

// Resolves with the callback's arguments, or rejects after `ms`.
function once(ms, what) {
  let resolve;
  let timer;
  const promise = new Promise((res, reject) => {
    resolve = res;
    timer = setTimeout(() => reject(new Error(`no ${what} within ${ms / 1000} s`)), ms);
  });
  const callback = (...args) => {
    clearTimeout(timer);
    resolve(args);
  };
  return { promise, callback };
}

async function runTriggerDemo(box) {
  const Trigger = contractType('Request.Trigger');
  const Application = contractType('Response.Application');
  if (box.sim) box.sim.load(scene());
  console.log('\nTriggers');

  // Ctrl+Alt+H: "modifiers" 6 is Alt (2) + Ctrl (4).
  const hotKey = once(WAIT_MS, 'hot key');
  box.addTrigger(Trigger.encode(Trigger.create({
    type: HOT_KEY,
    options: [{ name: 'keycode', optionString: 'VK_H' }, { name: 'modifiers', optionString: '6' }],
  })).finish(), hotKey.callback);
  if (box.sim) {
    box.sim.clearInput();
    for (const vk of [VK_CONTROL, VK_MENU, VK_H]) box.sim.userInput({ type: 'key', vk });
    console.log('  the user presses Ctrl+Alt+H');
  } else {
    console.log(`  press Ctrl+Alt+H within ${WAIT_MS / 1000} s`);
  }
  await hotKey.promise;
  const front = box.getApplications().map((bytes) => Application.decode(bytes))
    .find((a) => a.attributes.some((x) => x.key === 'hasFocus' && x.value === 'true'));
  const title = front && front.attributes.find((x) => x.key === 'title').value;
  console.log(`  hot key detected: the application in front is ${JSON.stringify(title || '(none)')}`);
  if (box.sim) {
    const released = box.sim.state().input.filter((r) => r.type === 'key').map((r) => r.vk.toString(16));
    console.log(`  held modifiers released first (virtual keys ${released.join(', ')})`);
  }

  // A click on "Delete all" is caught and kept from the application.
  const click = once(WAIT_MS, 'click on "Delete all"');
  const token = (name, attributes = []) => ({ name, attributes });
  box.addTrigger(Trigger.encode(Trigger.create({
    type: MOUSE_CLICK,
    options: [
      { name: 'mouse_button', optionString: '0' },
      { name: 'finder', optionFinder: {
        applicationSelector: { token: [token('', [{ attribute: 'title', attributeMatchRule: 1, attributeValue: 'Orders' }])] },
        componentSelector: { token: [token('button', [{ attribute: 'name', attributeMatchRule: 1, attributeValue: 'Delete all' }])] },
      } },
      { name: 'block_click', optionString: 'true' },
    ],
  })).finish(), click.callback);
  if (box.sim) {
    box.sim.clearInput();
    const down = box.sim.userInput({ type: 'mouse', button: 0, x: 150, y: 355 });
    const up = box.sim.userInput({ type: 'mouse', button: 0, up: true, x: 150, y: 355 });
    console.log(`  the user clicks "Delete all": ${down && up ? 'held back while the triggers are evaluated' : 'passed (unexpected)'}`);
  } else {
    console.log(`  click a button named "Delete all" of "Orders" within ${WAIT_MS / 1000} s`);
  }
  const [applicationId, componentId] = await click.promise;
  console.log(`  click trigger: application ${applicationId}, component ${componentId}`);
  if (box.sim) {
    await new Promise((resolve) => setImmediate(resolve));
    console.log(`  the click ${box.sim.state().input.length === 0 ? 'never reached the application' : 'was replayed (unexpected)'}`);
  }
  box.clearTriggers();
}

module.exports = { runTriggerDemo };

if (require.main === module) {
  runTriggerDemo(require('..')).catch((error) => {
    console.error(`trigger demo: ${error.message}`);
    process.exitCode = 1;
  });
}
