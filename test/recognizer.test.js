'use strict';
// The ISA tree mode end to end on the sim: a window whose picture is a real
// screenshot of a form (one of the recognizer's evaluation forms, with its
// true widget positions) is recognized through getTree, and find, moveMouse
// and click work on the recognized tree.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { root, loadBox, messageType } = require('./helpers');
const { findBytes, finderBytes, call, decodeStateChange } = require('./app_helpers');

const box = loadBox();
const Request = messageType('Request');
const ISA = 2;
const FORM = 0x5150;
const LEFT = 200;
const TOP = 100;

const formFile = path.join(root, 'eval', 'recognizer', 'forms', 'form00_light');
const picture = fs.readFileSync(`${formFile}.png`);
// [{ kind, rect: [x, y, width, height] in the picture, caption? }]
const truth = JSON.parse(fs.readFileSync(`${formFile}.json`, 'utf8'));
const WIDTH = picture.readUInt32BE(16);
const HEIGHT = picture.readUInt32BE(20);

function formScene() {
  return {
    processId: 1,
    cursor: [0, 0],
    windows: [{
      handle: FORM, title: 'Settings', processId: 5150, rect: [LEFT, TOP, LEFT + WIDTH, TOP + HEIGHT],
      processPath: '\\Device\\HarddiskVolume2\\settings.exe',
      image: { png: picture.toString('base64') },
      // An accessibility tree the ISA mode must not use.
      element: { controlType: 'window', name: 'Settings', rect: [LEFT, TOP, WIDTH, HEIGHT] },
    }],
  };
}

function isaModes() {
  return Request.encode(Request.create({
    treeModes: [{
      treeModeType: ISA,
      finder: { applicationSelector: { token: [{
        attributes: [{ attribute: 'title', attributeMatchRule: 1, attributeValue: 'Settings' }],
      }] } },
    }],
  })).finish();
}

const attribute = (node, key) =>
  (node.component.attributes.find((a) => a.key === key) || {}).value;

function components(node, out = []) {
  if (!node.component) return out;
  out.push(node);
  for (const child of node.component.children) components(child, out);
  return out;
}

function box4(node) {
  const b = node.component.derivedAttributes.boundingBox;
  return [b.x, b.y, b.width, b.height];
}

function iou([ax, ay, aw, ah], [bx, by, bw, bh]) {
  const w = Math.min(ax + aw, bx + bw) - Math.max(ax, bx);
  const h = Math.min(ay + ah, by + bh) - Math.max(ay, by);
  if (w <= 0 || h <= 0) return 0;
  return (w * h) / (aw * ah + bw * bh - w * h);
}

// The truth's rectangle on the screen.
const onScreen = ([x, y, w, h]) => [x + LEFT, y + TOP, w, h];

let app;
test.before(async () => {
  box.clearTreeModes();
  box.sim.load(formScene());
  box.addTreeModes(isaModes());
  app = box.getApplication(FORM);
});

test.after(() => box.clearTreeModes());

async function recognizedTree() {
  const [error, bytes] = await call(app.getTree.bind(app));
  assert.strictEqual(error, '');
  return decodeStateChange(bytes).tree;
}

test('getTree in the ISA mode gives the widgets recognized in the picture of the window', async () => {
  const tree = await recognizedTree();
  const derived = tree.component.derivedAttributes.attributes;
  assert.deepStrictEqual(derived[derived.length - 1], { key: 'tree_mode', value: 'ISA' });
  assert.notStrictEqual(tree.component.name, 'window');
  // getTree answers in the application's own coordinates (its top-left is
  // 0, 0); the screen offset shows in moveMouse below.
  assert.deepStrictEqual(box4(tree), [0, 0, WIDTH, HEIGHT]);

  const nodes = components(tree);
  for (const kind of ['checkbox', 'radiobutton', 'element']) {
    const found = nodes.filter((n) => n.component.name === kind);
    const expected = truth.filter((t) => t.kind === kind);
    assert.strictEqual(found.length, expected.length, kind);
    for (const t of expected) {
      const match = found.find((n) => iou(box4(n), t.rect) >= 0.5);
      assert.ok(match, `${kind} at ${t.rect} (${t.caption})`);
      if (kind !== 'element') {
        assert.strictEqual(attribute(match, 'label'), t.caption, `${kind} at ${t.rect}`);
      }
    }
  }
  // Position hashes are written for every widget.
  assert.ok(nodes.filter((n) => n.component.name === 'checkbox')
    .every((n) => /\d/.test(attribute(n, 'lt_16_5')) && /\d/.test(attribute(n, 'rb_15_4'))));
});

test('find, moveMouse and click reach a recognized check box by its label', async () => {
  const target = truth.find((t) => t.kind === 'checkbox' && t.caption === 'Check updates');
  const selector = [['checkbox', { label: 'Check updates' }]];
  const [error, id] = await call(app.find.bind(app), findBytes(null, selector, null));
  assert.strictEqual(error, '');
  assert.match(id, /^:root>checkbox:nth-child\(\d+\)$/);

  const tree = await recognizedTree();
  const index = Number(/\((\d+)\)/.exec(id)[1]) - 1;
  assert.strictEqual(attribute(tree.component.children[index], 'label'), 'Check updates');

  box.sim.clearInput();
  const [moveError, moved] = await call(app.moveMouse.bind(app),
    { finder: finderBytes(...selector), xy: [[4, 0, 0]] });
  assert.strictEqual(moveError, '');
  const { x, y } = decodeStateChange(moved).mouse;
  const [tx, ty, tw, th] = onScreen(target.rect);
  assert.ok(x >= tx && x < tx + tw && y >= ty && y < ty + th, `(${x}, ${y}) in ${[tx, ty, tw, th]}`);
  app.click(0, 1);
  const state = box.sim.state();
  assert.deepStrictEqual(state.cursor, [x, y]);
  const buttons = state.input.filter((r) => r.type === 'mouse' && (r.flags & 0x6));
  assert.deepStrictEqual(buttons.map((r) => r.flags), [0x2, 0x4]);

  // A label that no widget carries is not found.
  assert.deepStrictEqual(
    await call(app.find.bind(app), findBytes(null, [['checkbox', { label: 'Nothing' }]], null)),
    ['', '']);
});
