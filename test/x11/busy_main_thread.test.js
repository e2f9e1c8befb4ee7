'use strict';
// The user's input never waits for Node's main thread on the real X desktop:
// with the main thread busy, a second X client (xdotool, the user) clicks
// the GTK test application (test/x11/app.py), which reports when each press
// and release arrived on the monotonic clock that process.hrtime reads.
// Run inside scripts/x11-session.sh; skipped without a DISPLAY.
const test = require('node:test');
const assert = require('node:assert');
const { spawn } = require('node:child_process');

// A held click goes through after this long (read at the first trigger).
process.env.BOX_HOLD_TIMEOUT_MS = '150';
const {
  hasDisplay, loadBox, messageType, startApp, findApplication, user, within,
} = require('./x11_helpers');

const options = { skip: !hasDisplay && 'no X display (run in scripts/x11-session.sh)' };
const TITLE = `Box Busy App ${process.pid}`;
const BUSY_MS = 3000;
const BOUND_S = 0.5;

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
  box.unblockInput();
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

// Printed by the user's xdotool before its first action, so that a delay is
// measured from the action, not from the start of a process on a busy box.
const STAMP = ['exec', '--sync', '--args', 3, '/usr/bin/python3', '-c',
  'import time; print(time.monotonic(), flush=True)'];

const STAMP_HERE = Symbol('stamp');

/**
 * The user's xdotool commands, started now; resolves, once they are done,
 * with when the first of them (or the one after STAMP_HERE) began (the
 * monotonic clock, in seconds).
 */
function xdotool(...args) {
  const at = args.indexOf(STAMP_HERE);
  const commands = at < 0 ? [...STAMP, ...args] : [...args.slice(0, at), ...STAMP, ...args.slice(at + 1)];
  const child = spawn('xdotool', commands.map(String),
    { stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  child.stdout.on('data', (chunk) => { out += chunk; });
  return new Promise((resolve) => child.on('exit', () => resolve(Number(out.trim()))));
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

/**
 * Clicks a fresh spot while the main thread is busy; the window's reports of
 * the press and release and when the click was sent and the thread freed.
 */
async function clickWhileBusy() {
  const at = nextSpot();
  gtk.reports.clear();
  const done = xdotool('mousemove', at.x, at.y, 'click', 1);
  const freedAt = spin(BUSY_MS);
  const sentAt = await done;
  const down = await gtk.reports.next(press(at), 5000, 'the press');
  const up = await gtk.reports.next(release(at), 5000, 'the release');
  return { at, sentAt, freedAt, down, up };
}

function assertArrivedWhileBusy({ sentAt, freedAt, down, up }) {
  console.log(`press ${((down.t - sentAt) * 1000).toFixed(0)} ms after sending`);
  assert.ok(down.t - sentAt < BOUND_S, `the press took ${down.t - sentAt} s`);
  assert.ok(down.t < freedAt, 'the press waited for the main thread');
  assert.ok(up.t >= down.t && up.t < freedAt, 'the release waited for the main thread');
}

test('a click reaches the window while the main thread is busy, with no trigger', options, async () => {
  assertArrivedWhileBusy(await clickWhileBusy());
});

test('a click reaches the window while the main thread is busy, with a click trigger', options,
  async (t) => {
    for (const [name, trigger] of [
      ['one that does not block', { block: false }],
      // Its component is in no tree: the click is decided to pass, or goes
      // through when not decided within the hold timeout.
      ['one that blocks but does not fire', { component: 'no_such_role', block: true }],
    ]) {
      await t.test(name, async () => {
        const fired = [];
        box.addTrigger(clickTrigger(trigger), (...ids) => fired.push(ids));
        try {
          const click = await clickWhileBusy();
          assertArrivedWhileBusy(click);
          // Once free, the main thread calls back what fired.
          if (!trigger.block) {
            await within(5000, 'the trigger', (resolve) => {
              const poll = () => (fired.length ? resolve() : setTimeout(poll, 10));
              poll();
            });
          }
        } finally {
          box.clearTriggers();
        }
      });
    }
  });

test('Pause ends blockInput while the main thread is busy', options, async () => {
  box.blockInput();
  try {
    const blocked = nextSpot();
    const free = nextSpot();
    gtk.reports.clear();
    // The user clicks (held back), presses Pause, then clicks on every 20 ms.
    const done = xdotool('mousemove', blocked.x, blocked.y, 'click', 1, STAMP_HERE, 'key', 'Pause',
      'mousemove', free.x, free.y, 'click', '--repeat', 25, '--delay', 20, 1);
    const freedAt = spin(BUSY_MS);
    const sentAt = await done;
    const first = await gtk.reports.next((r) => r.event === 'press', 5000, 'a press after Pause');
    assert.strictEqual(first.x, free.x - gtk.origin[0], 'the click before Pause was not blocked');
    console.log(`first press ${((first.t - sentAt) * 1000).toFixed(0)} ms after Pause`);
    assert.ok(first.t - sentAt < BOUND_S, `the block ended ${first.t - sentAt} s after Pause`);
    assert.ok(first.t < freedAt, 'the block waited for the main thread');
  } finally {
    box.unblockInput();
  }
});
