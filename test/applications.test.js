'use strict';
// getApplications and getApplication: which windows are applications, in
// which order, described how; and the Win32Application object.
const test = require('node:test');
const assert = require('node:assert');
const { loadBox, decodeApplication } = require('./helpers');

const box = loadBox();

const desktop = {
  processId: 1,
  foreground: -5,
  windows: [
    { handle: 0x100, title: 'Second', processId: 10,
      processPath: '\\Device\\HarddiskVolume2\\Apps\\second.exe', className: 'Second' },
    { handle: 0x20, title: 'First', processId: 11,
      processPath: '\\Device\\HarddiskVolume2\\first.exe', minimized: true },
    { handle: -5, title: 'Negative', processId: 12, processPath: 'C:\\neg.exe', java: true },
    { handle: 0x40, className: 'Shell_TrayWnd', processId: 13 },
    { handle: 0x50, title: 'Console of the driver', processId: 1, processPath: 'node.exe' },
    { handle: 0x60, title: '', processId: 14, processPath: 'x.exe' },
    { handle: 0x70, title: 'Hidden', visible: false, processId: 15 },
    { handle: 0x80, title: 'Locked away', processId: 16 },
  ],
};

function list() {
  return box.getApplications().map(decodeApplication);
}

function attributes(application) {
  return Object.fromEntries(application.attributes.map((a) => [a.key, a.value]));
}

test('lists applications in ascending handle order, negative handles first', () => {
  box.sim.load(desktop);
  // 0x20 before 0x100 whatever the z-order; not the driver's own window, the
  // untitled one or the hidden one.
  assert.deepStrictEqual(list().map((a) => a.id), [-5, 0x20, 0x40, 0x80, 0x100]);
});

test('the taskbar is an application named Windows', () => {
  box.sim.load(desktop);
  const taskbar = list().find((a) => a.id === 0x40);
  assert.strictEqual(taskbar.name, 'Windows');
  const attrs = attributes(taskbar);
  assert.strictEqual(attrs.title, 'Taskbar');
  assert.strictEqual(attrs.processId, '0');
  assert.strictEqual(attrs.isJava, 'false');
  assert.strictEqual(attrs.processName, 'Windows');
});

test('application messages carry all eight attributes in order, and the hints', () => {
  box.sim.load(desktop);
  const [negative, first] = list();
  assert.deepStrictEqual(negative.attributes.map((a) => a.key), [
    'hasFocus', 'title', 'driver', 'processName', 'className', 'processId',
    'isMinimized', 'isJava']);
  assert.deepStrictEqual(attributes(negative), {
    hasFocus: 'true', title: 'Negative', driver: 'win32', processName: 'C:\\neg.exe',
    className: '', processId: '12', isMinimized: 'false', isJava: 'true',
  });
  assert.strictEqual(negative.name, 'neg.exe');
  assert.strictEqual(attributes(first).hasFocus, 'false');
  assert.strictEqual(attributes(first).isMinimized, 'true');
  assert.strictEqual(first.name, 'first.exe');
  assert.strictEqual(first.hints.iconHash, 'iconhashstub');
  assert.strictEqual(first.hints.mouseInput, true);
  assert.deepStrictEqual(first.hints.nonFinderAttributes, ['handle']);
  assert.deepStrictEqual(first.hints.treeModeTypes.map((t) => t.type), [1, 0, 3, 2]);
});

test('a window whose process cannot be opened is listed without a process path', () => {
  box.sim.load(desktop);
  const locked = list().find((a) => a.id === 0x80);
  assert.strictEqual(locked.name, '');
  assert.strictEqual(attributes(locked).processName, '');
  assert.strictEqual(attributes(locked).processId, '16');
});

test('DERAZARI_APPLIST_VERSION chooses the listing, read on every call', (t) => {
  t.after(() => { delete process.env.DERAZARI_APPLIST_VERSION; });
  box.sim.load({
    windows: [
      { handle: 300, title: 'Main', element: { children: [{ controlType: 'dialog', handle: 301 }] } },
      { handle: 301, title: 'Dialog', visible: false },
      { handle: 200, title: 'No accessibility' },
    ],
  });
  process.env.DERAZARI_APPLIST_VERSION = '3';
  assert.deepStrictEqual(list().map((a) => a.id), [200, 300]);
  process.env.DERAZARI_APPLIST_VERSION = '2';
  assert.deepStrictEqual(list().map((a) => a.id), [300, 301]);
  process.env.DERAZARI_APPLIST_VERSION = ' 1x';
  assert.deepStrictEqual(list().map((a) => a.id), [200, 300]);
});

test('a DERAZARI_APPLIST_VERSION that does not parse throws the parser\'s text', (t) => {
  t.after(() => { delete process.env.DERAZARI_APPLIST_VERSION; });
  box.sim.load(desktop);
  process.env.DERAZARI_APPLIST_VERSION = 'two';
  assert.throws(() => box.getApplications(), { name: 'Error', message: 'invalid stoi argument' });
  process.env.DERAZARI_APPLIST_VERSION = '99999999999';
  assert.throws(() => box.getApplications(), { message: 'stoi argument out of range' });
});

test('getApplication describes an application by number or decimal string', () => {
  box.sim.load(desktop);
  for (const id of [0x20, '32', '  32', '+32', '32 windows', 32.9]) {
    const app = box.getApplication(id);
    assert.ok(app, `id ${id}`);
    assert.deepStrictEqual({ ...app }, {
      id: '32', title: 'First', iconHash: 'iconHashStub',
      processName: '\\Device\\HarddiskVolume2\\first.exe', processId: '11',
      className: '', driver: 'win32', isJava: false, isMinimized: true,
    });
    assert.strictEqual(app.constructor.name, 'Win32Application');
  }
  assert.strictEqual(box.getApplication(-5).id, '-5');
  assert.strictEqual(box.getApplication('-5').isJava, true);
  assert.strictEqual(box.getApplication(0x70).title, 'Hidden');  // no visibility test
});

test('getApplication of no window or a non-application is undefined', () => {
  box.sim.load(desktop);
  for (const id of ['0', 0, 0x60, 0x50, 999, '-0']) {
    assert.strictEqual(box.getApplication(id), undefined, `id ${id}`);
  }
  box.sim.load({ windows: [] });
  assert.strictEqual(box.getApplication(0x20), undefined);  // closed
});

test('getApplication refuses ids that are not handles with clear errors', () => {
  box.sim.load(desktop);
  const cases = [
    [['abc'], { name: 'Error', message: 'invalid stoi argument' }],
    [[''], { message: 'invalid stoi argument' }],
    [['4294967296'], { message: 'stoi argument out of range' }],
    [[2 ** 31], { name: 'RangeError' }],
    [[-(2 ** 31) - 1], { name: 'RangeError' }],
    [[NaN], { name: 'RangeError' }],
    [[Infinity], { name: 'RangeError' }],
    [[], { name: 'TypeError' }],
    [[null], { name: 'TypeError' }],
    [[{ valueOf: () => 32 }], { name: 'TypeError' }],
    [[32n], { name: 'TypeError' }],
    [[Symbol('x')], { name: 'TypeError' }],
  ];
  for (const [args, expected] of cases) {
    assert.throws(() => box.getApplication(...args), expected, String(args[0]));
  }
});

test('the constructor called as a plain function constructs the same kind of object', () => {
  box.sim.load(desktop);
  const Application = box.getApplication(0x20).constructor;
  const plain = Application(0x20);
  const constructed = new Application('32');
  assert.ok(plain instanceof Application);
  assert.ok(constructed instanceof Application);
  assert.strictEqual(Object.getPrototypeOf(plain), Object.getPrototypeOf(constructed));
  assert.strictEqual(plain.getImage().length > 0, true);
  assert.throws(() => Application('abc'), { message: 'invalid stoi argument' });
  assert.throws(() => new Application(), { name: 'TypeError' });
  class Derived extends Application {}
  assert.ok(new Derived(32).getIcon() instanceof Buffer);
});

test('methods refuse receivers that are not Win32Application objects', () => {
  box.sim.load(desktop);
  const proto = Object.getPrototypeOf(box.getApplication(0x20));
  for (const receiver of [{}, null, undefined, 5, Object.create(proto), box]) {
    assert.throws(() => proto.getImage.call(receiver), { name: 'TypeError', message: 'Illegal invocation' });
    assert.throws(() => proto.getIcon.call(receiver), { name: 'TypeError' });
  }
});
