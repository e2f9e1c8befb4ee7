'use strict';
// The accessibility walk through getTree on the sim: names and attributes of
// the elements, text content, limits, and the process's other windows.
const test = require('node:test');
const assert = require('node:assert');
const { loadBox, messageType } = require('./helpers');

const box = loadBox();
const Request = messageType('Request');
const StateChange = messageType('StateChange');
const WINDOWS = 3;

// Process 5: the application "Editor" (7), its titled dialog (8, an
// application of its own), an untitled popup menu (6) and a hidden untitled
// window (4). Window 9 belongs to another process.
const scene = {
  processId: 1,
  windows: [
    { handle: 8, title: 'Find', processId: 5, rect: [50, 50, 150, 120],
      element: { controlType: 'dialog', rect: [50, 50, 100, 70] } },
    { handle: 6, processId: 5, rect: [10, 40, 60, 90],
      element: { controlType: 'menu', rect: [10, 40, 50, 50], children: [
        { controlType: 'menu item', name: 'Copy', rect: [12, 42, 46, 10] }] } },
    { handle: 4, processId: 5, visible: false, element: {} },
    { handle: 9, processId: 3, element: {} },
    { handle: 7, title: 'Editor', processId: 5, rect: [0, 0, 300, 200],
      element: { controlType: 'window', rect: [0, 0, 300, 200], children: [
        { controlType: 'dialog', handle: 8, rect: [50, 50, 100, 70] },
        { controlType: 'edit', name: 'Body', value: 'hello', isPassword: true, focused: true,
          focusable: true, rect: [5, 5, 100, 20], text: 'hello' },
        { controlType: 'check box', name: 'Bold', toggle: 1, enabled: false, rect: null },
        { controlType: 'list', automationId: 'items', text: 'abc', rect: [5, 30, 100, 100],
          children: Array.from({ length: 10 }, (_, i) => (
            { controlType: 'list item', name: `item ${i}`, selected: i === 0 })) },
      ] } },
  ],
};

function modes(settings) {
  return Request.encode(Request.create({
    treeModes: [{ treeModeType: WINDOWS, finder: { applicationSelector: { token: [{}] } },
      windowsSettings: settings }],
  })).finish();
}

function getTree(handle) {
  const app = box.getApplication(handle);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no getTree callback')), 10000);
    app.getTree((error, bytes) => {
      clearTimeout(timer);
      if (error) reject(new Error(error));
      else resolve(StateChange.toObject(StateChange.decode(bytes), { defaults: true }).tree);
    });
  });
}

const attributes = (node) => Object.fromEntries(node.component.attributes.map((a) => [a.key, a.value]));
const names = (node) => node.component.children.map((c) => (c.text ? `"${c.text.value}"` : c.component.name));

test.beforeEach(() => {
  box.clearTreeModes();
  box.sim.load(scene);
});

test.after(() => box.clearTreeModes());

test('elements become components named by their control type, with their properties', async () => {
  const root = await getTree(7);
  // The titled dialog met inside is an application of its own: skipped. The
  // untitled popup of the process comes after the window's own children.
  assert.deepStrictEqual(names(root), ['edit', 'check_box', 'list', 'menu']);
  const [edit, check, list, menu] = root.component.children;
  assert.deepStrictEqual(edit.component.attributes.map((a) => `${a.key}=${a.value}`), [
    'name=Body', 'text=hello', 'isPassword=true', 'hasKeyboardFocus=true', 'isEnabled=true',
    'isKeyboardFocusable=true']);
  assert.deepStrictEqual(names(edit), ['"hello"']);
  // Disabled: no "isEnabled" at all; a rectangle without data: not visible.
  assert.deepStrictEqual(attributes(check), { name: 'Bold', toggleState: 'on' });
  assert.deepStrictEqual(check.component.derivedAttributes.attributes,
    [{ key: 'visible', value: 'false' }]);
  assert.strictEqual(attributes(list).handle, undefined);
  assert.strictEqual(list.component.children.length, 11);
  assert.strictEqual(attributes(list.component.children[1]).selected, 'true');
  assert.strictEqual(attributes(list.component.children[2]).selected, undefined);
  assert.strictEqual(attributes(menu).handle, '6');
  assert.deepStrictEqual(names(menu), ['menu_item']);
});

test('limits: the text child counts against maxSiblings; depth and index come first', async () => {
  box.addTreeModes(modes({ maxSiblings: 3, enableDepthAndIndexAttributes: true }));
  const root = await getTree(7);
  assert.deepStrictEqual(names(root), ['edit', 'check_box', 'list']);
  const list = root.component.children[2];
  assert.deepStrictEqual(names(list), ['"abc"', 'list_item', 'list_item']);
  assert.deepStrictEqual(list.component.attributes.slice(0, 2).map((a) => `${a.key}=${a.value}`),
    ['depth=2', 'index=2']);

  box.clearTreeModes();
  box.addTreeModes(modes({ maxDepth: 2 }));
  const shallow = await getTree(7);
  assert.deepStrictEqual(names(shallow), ['edit', 'check_box', 'list', 'menu']);
  assert.ok(shallow.component.children.every((c) => c.component.children.length === 0));
});

test('untitled windows of the process are appended in handle order', async () => {
  box.sim.load({ ...scene, windows: [...scene.windows.slice(0, 4),
    { ...scene.windows[4], title: '' }, { handle: 10, title: 'Host', processId: 5, element: {} }] });
  const root = await getTree(10);
  assert.deepStrictEqual(names(root), ['menu', 'window']);
  assert.deepStrictEqual(names(root.component.children[1]), ['edit', 'check_box', 'list']);
});
