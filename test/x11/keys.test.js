'use strict';
// Every named key on the real X desktop: each arrives at a GTK window as
// its own keysym, and none is left down. The window (test/x11/app.py
// --keys) holds the keyboard, so no key binding of the window manager takes
// a key first. Run inside scripts/x11-session.sh; skipped without a DISPLAY.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const {
  hasDisplay, loadBox, startApp, findApplication, user,
} = require('./x11_helpers');

const options = { skip: !hasDisplay && 'no X display (run in scripts/x11-session.sh)' };
const TITLE = `Box Keys ${process.pid}`;

let box;
let app;
let gtk;

test.before(async () => {
  if (!hasDisplay) return;
  box = loadBox();
  user('setxkbmap', 'us');
  gtk = await startApp(TITLE, '--keys');
  const listed = await findApplication(box, TITLE);
  app = box.getApplication(listed.id);
});

test.after(async () => {
  if (!hasDisplay) return;
  await setNumLock(false);
  gtk.stop();
});

// The X server's own view of the keyboard, asked by a client of its own:
// the keycodes it holds down (XQueryKeymap) and the modifier state.
const KEYBOARD = `
import ctypes, json
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
d = ctypes.c_void_p(x.XOpenDisplay(None))
keys = (ctypes.c_char * 32)()
x.XQueryKeymap(d, keys)
w = ctypes.c_ulong()
i = ctypes.c_int()
mask = ctypes.c_uint()
x.XQueryPointer(d, ctypes.c_ulong(x.XDefaultRootWindow(d)), ctypes.byref(w), ctypes.byref(w),
                ctypes.byref(i), ctypes.byref(i), ctypes.byref(i), ctypes.byref(i),
                ctypes.byref(mask))
print(json.dumps({"down": [n * 8 + b for n in range(32) for b in range(8) if keys.raw[n] >> b & 1],
                  "mods": mask.value}))
`;

function keyboard() {
  const result = spawnSync('/usr/bin/python3', ['-c', KEYBOARD], { encoding: 'utf8', timeout: 10000 });
  assert.strictEqual(result.status, 0, result.stderr);
  return JSON.parse(result.stdout);
}

const keysDown = () => keyboard().down;
const MOD2 = 0x10;  // Num Lock's modifier on every common keymap
const numLockOn = () => (keyboard().mods & MOD2) !== 0;

/** Sets Num Lock as the user would, and lets the window report the key. */
async function setNumLock(on) {
  if (numLockOn() !== on) {
    user('xdotool', 'key', 'Num_Lock');
    await gtk.reports.next((r) => r.event === 'key' && r.keyval === 0xff7f && !r.down,
      10000, 'the Num Lock key');
  }
  assert.strictEqual(numLockOn(), on);
}

// A marker key after each case: every report up to its press belongs to
// the case, so a case that sends nothing is seen at once.
const MARKER_KEYVAL = 0x7a;  // z

async function keysOf(act) {
  gtk.reports.clear();
  const answer = act();
  app.pressKey('VK_Z', 0);
  const seen = [];
  for (;;) {
    const report = await gtk.reports.next((r) => r.event === 'key', 10000, 'a key');
    if (report.keyval === MARKER_KEYVAL && report.down) break;
    seen.push(`${report.down ? '+' : '-'}${report.keyval.toString(16)}`);
  }
  await gtk.reports.next((r) => r.event === 'key' && r.keyval === MARKER_KEYVAL && !r.down,
    10000, 'the marker\'s release');
  return { answer, seen };
}

/** A tap of `keyval` as reported: press then release. */
const tap = (keyval) => [`+${keyval.toString(16)}`, `-${keyval.toString(16)}`];

// Every name of the key-name table with the keysym it must arrive as.
// Letters, digits and punctuation are the US layout's, unshifted.
const NAMED = [
  ['VK_BACK', 0xff08], ['VK_CLEAR', 0xff0b], ['VK_RETURN', 0xff0d], ['VK_TAB', 0xff09],
  ['VK_CONTROL', 0xffe3], ['VK_MENU', 0xffe9], ['VK_PAUSE', 0xff13], ['VK_ESCAPE', 0xff1b],
  ['VK_SPACE', 0x20], ['VK_PRIOR', 0xff55], ['VK_NEXT', 0xff56], ['VK_END', 0xff57],
  ['VK_HOME', 0xff50], ['VK_LEFT', 0xff51], ['VK_UP', 0xff52], ['VK_RIGHT', 0xff53],
  ['VK_DOWN', 0xff54], ['VK_SELECT', 0xff60], ['VK_PRINT', 0xff61], ['VK_EXECUTE', 0xff62],
  ['VK_SNAPSHOT', 0xff61], ['VK_INSERT', 0xff63], ['VK_DELETE', 0xffff], ['VK_HELP', 0xff6a],
  ...'0123456789'.split('').map((d) => [`VK_${d}`, d.charCodeAt(0)]),
  ...'ABCDEFGHIJKLMNOPQRSTUVWXY'.split('').map((c) => [`VK_${c}`, c.toLowerCase().charCodeAt(0)]),
  ['VK_LWIN', 0xffeb], ['VK_RWIN', 0xffec], ['VK_APPS', 0xff67], ['VK_SLEEP', 0x1008ff2f],
  ...Array.from({ length: 10 }, (_, i) => [`VK_NUMPAD${i}`, 0xffb0 + i]),
  ['VK_MULTIPLY', 0xffaa], ['VK_ADD', 0xffab], ['VK_SEPARATOR', 0xffac],
  ['VK_SUBTRACT', 0xffad], ['VK_DECIMAL', 0xffae], ['VK_DIVIDE', 0xffaf],
  ...Array.from({ length: 24 }, (_, i) => [`VK_F${i + 1}`, 0xffbe + i]),
  ['VK_LSHIFT', 0xffe1], ['VK_RSHIFT', 0xffe2], ['VK_LCONTROL', 0xffe3],
  ['VK_RCONTROL', 0xffe4], ['VK_LMENU', 0xffe9], ['VK_RMENU', 0xffea],
  ['VK_BROWSER_BACK', 0x1008ff26], ['VK_BROWSER_FORWARD', 0x1008ff27],
  ['VK_BROWSER_REFRESH', 0x1008ff73], ['VK_BROWSER_STOP', 0x1008ff28],
  ['VK_BROWSER_SEARCH', 0x1008ff1b], ['VK_BROWSER_FAVORITES', 0x1008ff30],
  ['VK_BROWSER_HOME', 0x1008ff18],
  ['VK_OEM_3', 0x60], ['VK_OEM_MINUS', 0x2d], ['VK_OEM_PLUS', 0x3d], ['VK_OEM_4', 0x5b],
  ['VK_OEM_6', 0x5d], ['VK_OEM_5', 0x5c], ['VK_OEM_1', 0x3b], ['VK_OEM_7', 0x27],
  ['VK_OEM_COMMA', 0x2c], ['VK_OEM_PERIOD', 0x2e], ['VK_OEM_2', 0x2f],
];
// Locks: pressed twice, so that the keyboard's state is as it was.
const LOCKS = [['VK_CAPITAL', 0xffe5], ['VK_NUMLOCK', 0xff7f], ['VK_SCROLL', 0xff14]];
// Keys the seam names that have no name in the table: by keystroke list.
const BY_CODE = [
  [0x03, 0xff69], // Cancel
  [0xad, 0x1008ff12], [0xae, 0x1008ff11], [0xaf, 0x1008ff13], // volume
  [0xb0, 0x1008ff17], [0xb1, 0x1008ff16], [0xb2, 0x1008ff15], [0xb3, 0x1008ff14], // media
  [0xb4, 0x1008ff19], [0xb5, 0x1008ff32], [0xb6, 0x1008ff33], [0xb7, 0x1008ff1d], // launch
];

// The Java bridge's absence is logged once at info level, not as an error;
// a hot key on a key the keymap lacks fails with its own message. First in
// this file: the keys pressed below bind F13 to a spare keycode for a while,
// and a hot key would find it there.
test('loading logs the missing Java bridge once as information; an unmappable hot key says why',
  options, () => {
    const root = path.join(__dirname, '..', '..');
    const script = `
      const box = require(${JSON.stringify(root)});
      const { messageType } = require(${JSON.stringify(path.join(root, 'test', 'helpers'))});
      const type = messageType('Request.Trigger');
      const hotKey = (name) => type.encode(type.fromObject({ type: 2, options: [
        { name: 'keycode', optionString: name }, { name: 'modifiers', optionString: '0' }] })).finish();
      box.addTrigger(hotKey('VK_F13'), () => {});
      box.addTrigger(hotKey('VK_F7'), () => {});
      box.addTrigger(hotKey('VK_F7'), () => {});
      box.clearTriggers();`;
    const result = spawnSync(process.execPath, ['-e', script], {
      env: { ...process.env, BOX_PLATFORM: 'x11', BOX_LOG_LEVEL: '3' }, encoding: 'utf8', timeout: 30000,
    });
    assert.strictEqual(result.status, 0, result.stderr);
    const log = result.stderr;
    assert.strictEqual(log.match(/No Java access bridge on this desktop/g).length, 1, log);
    assert.doesNotMatch(log, /Java access bridge failed/);
    assert.match(log, /Failed to register hot key: no key of the keyboard is virtual key 124\. Error: 87/);
    assert.match(log, /Failed to register hot key\. Error: 1409/);
  });

for (const numLock of [false, true]) {
  test(`every named key arrives as itself, with Num Lock ${numLock ? 'on' : 'off'}, and none stays down`,
    options, async () => {
      await setNumLock(numLock);
      const wrong = [];
      const check = async (what, act, expected) => {
        const { answer, seen } = await keysOf(act);
        if (answer !== true || JSON.stringify(seen) !== JSON.stringify(expected)) {
          wrong.push(`${what}: answered ${answer}, saw ${seen.join(' ')}, wanted ${expected.join(' ')}`);
        }
      };
      for (const [name, keyval] of NAMED) {
        await check(`pressKey ${name}`, () => app.pressKey(name, 0), tap(keyval));
      }
      for (const [name, keyval] of LOCKS) {
        await check(`pressKey ${name} twice`,
          () => app.pressKey(name, 0) && app.pressKey(name, 0), [...tap(keyval), ...tap(keyval)]);
      }
      for (const [vk, keyval] of BY_CODE) {
        const v = vk.toString(16);
        await check(`keystroke list v${v}`, () => app.pressKey(`v${v} v${v},fu`, 0), tap(keyval));
      }
      assert.deepStrictEqual(wrong, []);
      assert.deepStrictEqual(keysDown(), []);
      assert.strictEqual(numLockOn(), numLock);
    });
}

// What broke: toggleKey pressed the keypad's keys for the navigation block
// (with Num Lock on, Delete typed "." and Left "4"), and the right-hand Ctrl
// was the left one.
test('toggleKey presses the named key itself, with Num Lock on', options, async () => {
  await setNumLock(true);
  const cases = [
    ['VK_DELETE', 0xffff], ['VK_LEFT', 0xff51], ['VK_HOME', 0xff50], ['VK_END', 0xff57],
    ['VK_INSERT', 0xff63], ['VK_PRIOR', 0xff55], ['VK_RCONTROL', 0xffe4], ['VK_RMENU', 0xffea],
    ['VK_RSHIFT', 0xffe2], ['VK_NUMPAD4', 0xffb4], ['VK_DIVIDE', 0xffaf], ['VK_F13', 0xffca],
  ];
  for (const [name, keyval] of cases) {
    const { answer, seen } = await keysOf(
      () => app.toggleKey(name, true) && app.toggleKey(name, false));
    assert.strictEqual(answer, true, name);
    assert.deepStrictEqual(seen, tap(keyval), name);
  }
  assert.deepStrictEqual(keysDown(), []);
});

// What broke: pressKey('VK_F13', 4) left Ctrl held and answered true; a
// keypad digit with Shift left Shift held.
test('modifiers go up around every key, and a key no keyboard has fails before anything is pressed',
  options, async () => {
    await setNumLock(false);
    const ctrl = 0xffe3;
    const shift = 0xffe1;
    let r = await keysOf(() => app.pressKey('VK_F13', 4));
    assert.strictEqual(r.answer, true);
    assert.deepStrictEqual(r.seen, [`+${ctrl.toString(16)}`, ...tap(0xffca), `-${ctrl.toString(16)}`]);
    for (const numLock of [false, true]) {
      await setNumLock(numLock);
      r = await keysOf(() => app.pressKey('VK_NUMPAD5', 1));
      assert.strictEqual(r.answer, true);
      assert.deepStrictEqual(r.seen,
        [`+${shift.toString(16)}`, ...tap(0xffb5), `-${shift.toString(16)}`], `Num Lock ${numLock}`);
    }
    // Virtual key 0x07 is no key at all: nothing of the call is pressed.
    r = await keysOf(() => app.pressKey('v11 v10 v07 v07,fu v10,fu v11,fu', 0));
    assert.strictEqual(r.answer, false);
    assert.deepStrictEqual(r.seen, []);
    assert.deepStrictEqual(keysDown(), []);
  });

