'use strict';
// A fake of the GTK test application (test/x11/app.py) on the simulated
// desktop: a label, a "Press me" button that counts its presses in the label,
// an entry named Message and a check box, in a window titled "Box Test App". It reads the
// input the driver sends to the simulated desktop and reacts as the real one
// does: a left click on the button renames the label "Pressed N times", a
// click on the entry focuses it, keys typed there (Control+A selecting all)
// change its value. Each change repaints the window, so the driver's update
// loop rebuilds its tree.
//
//   node -r ./test/sim_app_preload.js script.js   runs a script against it
//   require('./sim_app').start(box)         from a test; returns the app's state
//
// It looks at the input every few milliseconds on an unreferenced timer: the
// simulated desktop has no input callback, and the fake must not keep a
// script's process alive.
const TITLE = 'Box Test App';
const HANDLE = 0x4000;
const LEFT = 200;
const TOP = 150;
const WIDTH = 420;
const HEIGHT = 220;

const rect = (x, y, w, h) => [LEFT + x, TOP + y, w, h];
const LABEL = rect(16, 16, 388, 20);
const BUTTON = rect(16, 48, 388, 34);
const ENTRY = rect(16, 94, 388, 34);
const CHECK = rect(16, 140, 388, 22);

const inside = (r, x, y) => x >= r[0] && y >= r[1] && x < r[0] + r[2] && y < r[1] + r[3];

function start(box, { title = TITLE, interval = 5 } = {}) {
  const state = { presses: 0, entry: '', focused: false, selectAll: false, control: 0, shift: 0, version: 0 };
  const extra = [];

  function scene() {
    const shade = (0xd0 + (state.version % 32)).toString(16);
    return {
      processId: 1,
      screen: [1280, 800],
      foreground: HANDLE,
      windows: [{
        handle: HANDLE, title, className: 'GtkWindow', processId: 4242,
        processPath: '\\Device\\HarddiskVolume2\\usr\\bin\\python3',
        rect: [LEFT, TOP, LEFT + WIDTH, TOP + HEIGHT],
        image: { fill: `#${shade}${shade}${shade}` },
        element: {
          controlType: 'window', name: title, rect: [LEFT, TOP, WIDTH, HEIGHT],
          children: [
            { controlType: 'text', name: state.presses ? `Pressed ${state.presses} times` : 'Not pressed yet', rect: LABEL },
            { controlType: 'button', name: 'Press me', rect: BUTTON, focusable: true },
            { controlType: 'edit', name: 'Message', value: state.entry, rect: ENTRY, focusable: true, focused: state.focused },
            { controlType: 'check box', name: 'Remember me', rect: CHECK, toggle: 0 },
          ],
        },
      }, ...extra],
    };
  }

  function repaint() {
    state.version += 1;
    box.sim.load(scene());
  }

  let cursor = [0, 0];
  let seen = 0;
  function react() {
    const input = box.sim.state().input;
    if (input.length < seen) seen = 0;
    let changed = false;
    for (const record of input.slice(seen)) {
      if (record.type === 'cursor') {
        cursor = [record.x, record.y];
      } else if (record.type === 'mouse' && (record.flags & 0x4)) { // left button up
        const [x, y] = cursor;
        if (inside(BUTTON, x, y)) {
          state.presses += 1;
          changed = true;
        }
        const focus = inside(ENTRY, x, y);
        if (focus !== state.focused) {
          state.focused = focus;
          changed = true;
        }
      } else if (record.type === 'key') {
        changed = key(record) || changed;
      }
    }
    seen = input.length;
    if (changed) repaint();
  }

  function key({ vk, scan, flags }) {
    const up = (flags & 0x2) !== 0;
    if (vk === 0x11 || vk === 0xa2 || vk === 0xa3) {
      state.control = up ? 0 : 1;
      return false;
    }
    if (vk === 0x10 || vk === 0xa0 || vk === 0xa1) {
      state.shift = up ? 0 : 1;
      return false;
    }
    if (up || !state.focused) return false;
    let char = null;
    if (flags & 0x4) char = String.fromCharCode(scan); // a Unicode key event
    else if (vk >= 0x41 && vk <= 0x5a) {
      if (state.control) {
        if (vk === 0x41) state.selectAll = true;
        return false;
      }
      char = String.fromCharCode(state.shift ? vk : vk + 32);
    } else if (vk >= 0x30 && vk <= 0x39 && !state.shift) char = String.fromCharCode(vk);
    else if (vk === 0x20) char = ' ';
    else if (vk === 0x2e || vk === 0x08) { // Delete, Backspace
      state.entry = state.selectAll ? '' : state.entry.slice(0, -1);
      state.selectAll = false;
      return true;
    }
    if (char === null) return false;
    state.entry = state.selectAll ? char : state.entry + char;
    state.selectAll = false;
    return true;
  }

  repaint();
  const timer = setInterval(react, interval);
  timer.unref();
  return {
    state,
    handle: HANDLE,
    title,
    /** More windows beside the application (scene objects of the simulated desktop). */
    addWindows(...windows) {
      extra.push(...windows);
      repaint();
    },
    stop() {
      clearInterval(timer);
    },
  };
}

module.exports = { start, TITLE, HANDLE };

