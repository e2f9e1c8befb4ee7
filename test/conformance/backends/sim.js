'use strict';
// The conformance fixture of the simulated desktop. Its test application is
// a model of test/x11/app.py held in this process: a window with a label, a
// button that counts its presses in the label, an entry and a check box,
// drawn into the scene (elements and pixels) after every change. The model
// reads the input the desktop received, as the real application reads its
// events: the driver's synthetic records from the desktop's input log, and
// the user's physical events as this fixture hands them to the desktop.
// The desktop's hooks see the user's events first, so blocking and held-back
// clicks work on the model as on a real window.
process.env.BOX_PLATFORM = 'sim';
const { loadBox, encodePng } = require('../../helpers');
const { Reports } = require('../reports');

const box = loadBox();
const SCREEN = [1920, 1080];
const PROGRAM = 'conformance_app.exe';

// Virtual keys by name, for the user's keys.
const VK = {
  VK_SHIFT: 0x10, VK_CONTROL: 0x11, VK_MENU: 0x12, VK_PAUSE: 0x13, VK_F7: 0x76,
};

// Input record flags (Windows' values, as the desktop logs them).
const KEYEVENTF = { KEYUP: 2, UNICODE: 4 };
const MOUSEEVENTF = { MOVE: 0x1, LEFTDOWN: 0x2, LEFTUP: 0x4, ABSOLUTE: 0x8000 };

// The US layout's characters of the keys the model types with: [plain, shifted].
const US_KEYS = new Map([
  [0x20, [' ', ' ']], [0x30, ['0', ')']], [0x31, ['1', '!']], [0x32, ['2', '@']],
  [0x33, ['3', '#']], [0x34, ['4', '$']], [0x35, ['5', '%']], [0x36, ['6', '^']],
  [0x37, ['7', '&']], [0x38, ['8', '*']], [0x39, ['9', '(']],
  [0xba, [';', ':']], [0xbb, ['=', '+']], [0xbc, [',', '<']], [0xbd, ['-', '_']],
  [0xbe, ['.', '>']], [0xbf, ['/', '?']], [0xc0, ['`', '~']], [0xdb, ['[', '{']],
  [0xdc, ['\\', '|']], [0xdd, [']', '}']], [0xde, ['\'', '"']],
]);
const SHIFTS = new Set([0x10, 0xa0, 0xa1]);
const CONTROLS = new Set([0x11, 0xa2, 0xa3]);

// Where the widgets are in the window, as GTK lays out app.py's.
const SIZE = [420, 220];
const LAYOUT = {
  label: [16, 16, 388, 24],
  button: [16, 52, 388, 34],
  entry: [16, 98, 388, 34],
  check: [16, 144, 388, 24],
};

const inside = ([x, y, w, h], px, py) => px >= x && px < x + w && py >= y && py < y + h;

class ModelApp {
  constructor(fixture, title, handle) {
    this.fixture = fixture;
    this.title = title;
    this.handle = handle;
    this.processId = 4000 + handle;
    this.origin = [200, 150];
    this.count = 0;
    this.text = '';
    this.selected = false;  // the whole entry text, by Ctrl+A
    this.checked = false;
    this.focus = null;
    this.reports = new Reports();
    this.stopped = false;
  }

  screenBox(widget) {
    const [x, y, w, h] = LAYOUT[widget];
    return [this.origin[0] + x, this.origin[1] + y, w, h];
  }

  widgetAt(x, y) {
    return Object.keys(LAYOUT).find((w) => inside(this.screenBox(w), x, y)) || null;
  }

  labelText() {
    return this.count ? `Pressed ${this.count} times` : 'Not pressed yet';
  }

  // A press and release of the left button at (x, y), both on the window.
  click(x, y) {
    const widget = this.widgetAt(x, y);
    if (widget !== this.focus) {
      this.focus = widget;
      this.fixture.redraw();
    }
    if (widget === 'button') {
      this.count += 1;
      this.fixture.redraw();
      this.reports.push({ event: 'clicked', count: this.count, label: this.screenBox('label') });
    } else if (widget === 'check') {
      this.checked = !this.checked;
      this.fixture.redraw();
      this.reports.push({ event: 'toggled', active: this.checked });
    }
  }

  // A key the driver pressed, with the modifiers then down.
  key(vk, { shift, control }) {
    if (this.focus !== 'entry') return;
    let text = this.text;
    if (control && vk === 0x41) {
      this.selected = true;
      return;
    }
    if (vk === 0x08 || vk === 0x2e) {  // Backspace, Delete (the caret is at the end)
      if (this.selected) text = '';
      else if (vk === 0x08) text = text.slice(0, -1);
    } else if (control) {
      return;
    } else if (vk >= 0x41 && vk <= 0x5a) {
      const letter = String.fromCharCode(vk);
      text = this.typed(shift ? letter : letter.toLowerCase());
    } else if (US_KEYS.has(vk)) {
      text = this.typed(US_KEYS.get(vk)[shift ? 1 : 0]);
    } else {
      this.selected = false;  // a move of the caret
      return;
    }
    this.setText(text);
  }

  typed(character) {
    const text = this.selected ? character : this.text + character;
    this.selected = false;
    return text;
  }

  setText(text) {
    this.selected = false;
    if (text === this.text) return;
    this.text = text;
    this.fixture.redraw();
    this.reports.push({ event: 'entry', text });
  }

  // The scene's window: elements in Windows' vocabulary, and a picture
  // whose label, entry and check box pixels follow their state.
  window() {
    const [left, top] = this.origin;
    const rect = (w) => this.screenBox(w);
    const colour = {
      label: [40 + ((this.count * 53) % 200), 90, 60, 255],
      button: [70, 110, 190, 255],
      entry: [255, 255 - ((this.text.length * 29) % 120), 255, 255],
      check: this.checked ? [30, 150, 30, 255] : [200, 200, 200, 255],
    };
    // The focused widget has a dark frame, as a focus ring.
    const ring = (widget, x, y) => {
      const [wx, wy, w, h] = LAYOUT[widget];
      return widget === this.focus && (x === wx || y === wy || x === wx + w - 1 || y === wy + h - 1);
    };
    const png = encodePng(SIZE[0], SIZE[1], (x, y) => {
      const widget = Object.keys(LAYOUT).find((w) => inside(LAYOUT[w], x, y));
      if (!widget) return [236, 236, 236, 255];
      return ring(widget, x, y) ? [20, 20, 20, 255] : colour[widget];
    });
    return {
      handle: this.handle,
      title: this.title,
      className: 'ConformanceApp',
      processId: this.processId,
      processPath: `\\Device\\HarddiskVolume2\\apps\\${PROGRAM}`,
      rect: [left, top, left + SIZE[0], top + SIZE[1]],
      image: { png: png.toString('base64') },
      element: {
        controlType: 'window', name: this.title, rect: [left, top, SIZE[0], SIZE[1]],
        focusable: true,
        children: [
          { controlType: 'text', name: this.labelText(), rect: rect('label') },
          { controlType: 'button', name: 'Press me', rect: rect('button'), focusable: true,
            focused: this.focus === 'button' },
          { controlType: 'edit', name: 'Message', value: this.text, rect: rect('entry'),
            focusable: true, focused: this.focus === 'entry' },
          { controlType: 'check box', name: 'Remember me', rect: rect('check'),
            focusable: true, toggle: this.checked ? 1 : 0, focused: this.focus === 'check' },
        ],
      },
    };
  }
}

class SimFixture {
  constructor() {
    this.name = 'sim';
    this.skip = false;
    this.box = box;
    this.program = PROGRAM;
    this.apps = [];
    this.nextHandle = 0x5000;
    this.seen = box.sim.state().input.length;
    this.pointer = box.sim.state().cursor;
    this.down = new Set();
    this.pressedOn = null;
    this.timer = null;
    this.user = {
      click: () => this.userClick(),
      keys: (...names) => this.userKeys(names),
    };
    this.otherProgram = {
      readClipboard: async () => {
        const clipboard = box.sim.state().clipboard;
        return clipboard && clipboard.text !== undefined ? clipboard.text : null;
      },
      writeClipboard: async (text) => this.load({ clipboard: { text } }),
    };
  }

  /** Starts a test application titled `title`; resolves once it is shown. */
  async startApp(title) {
    const model = new ModelApp(this, title, this.nextHandle);
    this.nextHandle += 0x10;
    this.apps.unshift(model);  // the newest on top, as a new window is
    this.load({ foreground: model.handle });
    if (!this.timer) {
      // The models' event loop: they read the desktop's input log as an
      // application reads its event queue.
      this.timer = setInterval(() => this.readInput(), 2);
      this.timer.unref();
    }
    model.reports.push({ event: 'ready', pid: model.processId });
    await model.reports.next((r) => r.event === 'ready');
    const app = box.getApplication(model.handle);
    return {
      title,
      app,
      reports: model.reports,
      processId: model.processId,
      stop: () => {
        model.stopped = true;
        this.apps = this.apps.filter((m) => m !== model);
        this.load();
      },
    };
  }

  close() {
    clearInterval(this.timer);
    this.timer = null;
  }

  load(extra = {}) {
    const state = box.sim.state();
    box.sim.load({
      processId: 1,
      screen: SCREEN,
      foreground: state.foreground,
      windows: this.apps.map((m) => m.window()),
      ...extra,
    });
  }

  redraw() {
    this.load();
  }

  modelAt(x, y) {
    return this.apps.find((m) => inside([...m.origin, ...SIZE], x, y)) || null;
  }

  press(x, y) {
    this.pressedOn = this.modelAt(x, y);
  }

  release(x, y) {
    const model = this.modelAt(x, y);
    if (model && model === this.pressedOn) model.click(x, y);
    this.pressedOn = null;
  }

  // The driver's records since the last read, in order.
  readInput() {
    const input = box.sim.state().input;
    if (input.length < this.seen) this.seen = 0;  // someone emptied the log
    for (const record of input.slice(this.seen)) {
      if (record.type === 'cursor') {
        this.pointer = [record.x, record.y];
      } else if (record.type === 'mouse') {
        if (record.flags & MOUSEEVENTF.MOVE) {
          this.pointer = record.flags & MOUSEEVENTF.ABSOLUTE
            ? [Math.round((record.dx * SCREEN[0]) / 65536), Math.round((record.dy * SCREEN[1]) / 65536)]
            : [this.pointer[0] + record.dx, this.pointer[1] + record.dy];
        }
        if (record.flags & MOUSEEVENTF.LEFTDOWN) this.press(...this.pointer);
        if (record.flags & MOUSEEVENTF.LEFTUP) this.release(...this.pointer);
      } else if (record.type === 'key') {
        this.driverKey(record);
      }
    }
    this.seen = input.length;
  }

  driverKey(record) {
    const up = Boolean(record.flags & KEYEVENTF.KEYUP);
    const focused = this.apps.find((m) => m.handle === box.sim.state().foreground) || this.apps[0];
    if (record.flags & KEYEVENTF.UNICODE) {
      if (!up && focused && focused.focus === 'entry') {
        focused.setText(focused.typed(String.fromCharCode(record.scan)));
      }
      return;
    }
    if (up) {
      this.down.delete(record.vk);
      return;
    }
    this.down.add(record.vk);
    const shift = [...SHIFTS].some((vk) => this.down.has(vk));
    const control = [...CONTROLS].some((vk) => this.down.has(vk));
    if (focused) focused.key(record.vk, { shift, control });
  }

  // The user's left click where the pointer is. The hooks see it first;
  // what they let through reaches the window under the pointer.
  userClick() {
    this.readInput();
    const [x, y] = box.sim.state().cursor;
    const downSwallowed = box.sim.userInput({ type: 'mouse', button: 0, x, y });
    const upSwallowed = box.sim.userInput({ type: 'mouse', button: 0, up: true, x, y });
    if (!downSwallowed) this.press(x, y);
    if (!upSwallowed) this.release(x, y);
    else this.pressedOn = null;
  }

  // The user presses `names` in order and releases them in reverse.
  userKeys(names) {
    const vks = names.map((name) => {
      if (!(name in VK)) throw new Error(`the sim fixture knows no ${name}`);
      return VK[name];
    });
    for (const vk of vks) box.sim.userInput({ type: 'key', vk });
    for (const vk of [...vks].reverse()) box.sim.userInput({ type: 'key', vk, up: true });
  }
}

module.exports = new SimFixture();
