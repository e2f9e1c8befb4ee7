'use strict';
// Clicks held back for a blocking click trigger on the real X desktop: the
// decision never waits for Node's main thread, and the window gets the press
// with its release, or neither. A second X client (xdotool, the user) clicks
// the GTK test application (test/x11/app.py), which reports each press and
// release. The hold timeout is the default one.
// Run inside scripts/x11-session.sh; skipped without a DISPLAY.
const test = require('node:test');
const assert = require('node:assert');
const { spawn } = require('node:child_process');

const {
  hasDisplay, loadBox, messageType, startApp, findApplication, user, within,
} = require('./x11_helpers');

const options = { skip: !hasDisplay && 'no X display (run in scripts/x11-session.sh)' };
const TITLE = `Box Held Click App ${process.pid}`;

let box;
let gtk;
let spot = 0;

test.before(async () => {
  if (!hasDisplay) return;
  box = loadBox();
  user('setxkbmap', 'us');
  gtk = await startApp(TITLE);
  await findApplication(box, TITLE);
});

test.after(() => {
  if (!hasDisplay) return;
  box.clearTriggers();
  gtk.stop();
});

const now = () => Number(process.hrtime.bigint()) / 1e9;

/** Keeps the main thread to itself for `ms`, as a long computation would. */
function spin(ms) {
  const end = now() + ms / 1000;
  while (now() < end) { /* busy */ }
  return now();
}

/** A fresh place on the window's own area (its border), for telling clicks apart. */
function nextSpot() {
  spot = (spot + 1) % 12;
  const [x, y] = gtk.origin;
  return { x: x + 4 + spot, y: y + 4 };
}

/** The user's xdotool commands, started now; resolves when they are done. */
function xdotool(...args) {
  const child = spawn('xdotool', args.map(String), { stdio: 'ignore' });
  return new Promise((resolve) => child.on('exit', resolve));
}

const press = (at) => (r) => r.event === 'press' && r.x === at.x - gtk.origin[0];
const release = (at) => (r) => r.event === 'release' && r.x === at.x - gtk.origin[0];

function clickTrigger({ title = TITLE, component, block }) {
  const Request = messageType('Request.Trigger');
  const token = (name, attributes) => ({ name, attributes: Object.entries(attributes)
    .map(([attribute, attributeValue]) => ({ attribute, attributeMatchRule: 1, attributeValue })) });
  const finder = { applicationSelector: { token: [token('', { title })] } };
  if (component) finder.componentSelector = { token: [token(component, {})] };
  const opts = [{ name: 'finder', optionFinder: finder }];
  if (block) opts.push({ name: 'block_click', optionString: 'true' });
  return Request.encode(Request.fromObject({ type: 1, options: opts })).finish();
}

test('a blocking trigger that fires keeps the click from the window, whatever the main thread does',
  options, async () => {
    const fired = new Promise((resolve) => box.addTrigger(clickTrigger({ block: true }),
      (...ids) => resolve(ids)));
    const held = nextSpot();
    gtk.reports.clear();
    const done = xdotool('mousemove', held.x, held.y, 'click', 1);
    spin(1000);
    await done;
    await within(5000, 'the trigger', (resolve) => fired.then(resolve));
    box.clearTriggers();
    // The next click is the first the window sees.
    const free = nextSpot();
    await xdotool('mousemove', free.x, free.y, 'click', 1);
    const first = await gtk.reports.next((r) => r.event === 'press', 5000, 'a press');
    assert.strictEqual(first.x, free.x - gtk.origin[0]);
  });

test('a held click goes to the window as press then release, once, whenever the user lets go',
  options, async (t) => {
    for (const releaseAfterDecision of [false, true]) {
      await t.test(releaseAfterDecision ? 'released after the decision' : 'released at once', async () => {
        // The blocking trigger never fires, so the click is replayed; the
        // other fires on every click, telling that the evaluation is over.
        let decided;
        const decision = new Promise((resolve) => { decided = resolve; });
        box.addTrigger(clickTrigger({ component: 'no_such_role', block: true }), () => {});
        box.addTrigger(clickTrigger({ block: false }), () => decided());
        try {
          const at = nextSpot();
          gtk.reports.clear();
          if (releaseAfterDecision) {
            await xdotool('mousemove', at.x, at.y, 'mousedown', 1);
            await within(5000, 'the decision', (resolve) => decision.then(resolve));
            await xdotool('mouseup', 1);
          } else {
            await xdotool('mousemove', at.x, at.y, 'mousedown', 1, 'mouseup', 1);
            await within(5000, 'the decision', (resolve) => decision.then(resolve));
          }
          const down = await gtk.reports.next(press(at), 5000, 'the press');
          const up = await gtk.reports.next(release(at), 5000, 'the release');
          assert.ok(up.t >= down.t);
          // Once: a click elsewhere comes next.
          const after = nextSpot();
          box.clearTriggers();
          await xdotool('mousemove', after.x, after.y, 'click', 1);
          const next = await gtk.reports.next((r) => r.event === 'press' || r.event === 'release',
            5000, 'the next click');
          assert.deepStrictEqual([next.event, next.x], ['press', after.x - gtk.origin[0]],
            JSON.stringify({ down, up, next }));
        } finally {
          box.clearTriggers();
        }
      });
    }
  });

