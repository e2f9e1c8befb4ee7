'use strict';
// getTree, find, extract and extractSubTree of Win32Application on the sim.
const test = require('node:test');
const assert = require('node:assert');
const { loadBox, decodePng, messageType } = require('./helpers');
const {
  formWindow, scene, finderBytes, findBytes, decodeStateChange, call,
} = require('./app_helpers');

const box = loadBox();

// Every test gets a window of its own, so that no state, listener or guard
// of an earlier test reaches it.
let FORM = 0x1000;
const form = (options = {}) => formWindow({ handle: FORM, ...options });
const Type = messageType('StateChange').Type;

let app;
test.beforeEach(() => {
  FORM += 1;
  box.sim.load(scene(form({ patch: [10, 60] })));
  app = box.getApplication(FORM);
});

const attribute = (node, key) =>
  (node.component.attributes.find((a) => a.key === key) || {}).value;

test('getTree gives the tree moved to its bounds, with the tree mode', async () => {
  const [error, buffer] = await call(app.getTree.bind(app));
  assert.strictEqual(error, '');
  const message = decodeStateChange(buffer);
  assert.strictEqual(message.type, Type.TREE);
  assert.strictEqual(message.driver, 'win32');
  assert.strictEqual(message.applicationId, FORM);
  const root = message.tree;
  assert.strictEqual(root.component.derivedAttributes.boundingBox.x, 0);
  assert.strictEqual(attribute(root.component.children[1], 'name'), 'OK');
  const modes = root.component.derivedAttributes.attributes.filter((a) => a.key === 'tree_mode');
  assert.deepStrictEqual(modes.map((a) => a.value), ['Windows']);
});

test('getTree of a window without a tree calls back with "No tree found"', async () => {
  box.sim.load(scene());
  assert.deepStrictEqual(await call(app.getTree.bind(app)), ['No tree found', '']);
});

test('find answers with the node id of the element after the after node', async () => {
  const cases = [
    // After the scope itself: the first element.
    [[['window']], [['button']], [['window']], ':root>button:nth-child(2)'],
    [[['window']], [['button']], [['button', { name: 'OK' }]], ':root>button:nth-child(3)'],
    [[['window']], [['button']], [['button', { name: 'Cancel' }]], ''],
    [null, null, null, ':root'],
  ];
  for (const [scope, element, after, expected] of cases) {
    assert.deepStrictEqual(
      await call(app.find.bind(app), findBytes(scope, element, after)), ['', expected],
      JSON.stringify([scope, element, after]));
  }
});

test('find failures come through the callback, argument errors throw', async () => {
  assert.deepStrictEqual(
    await call(app.find.bind(app), findBytes([['dialog']], [['button']])),
    ['Could not find scope node', '']);
  assert.throws(() => app.find(null, () => {}), { message: 'Find argument is null' });
  assert.throws(() => app.find(findBytes(), 'x'), { message: 'Find callback is null' });
  assert.throws(() => app.find(Buffer.from([1]), () => {}), TypeError);
  assert.throws(() => app.find(new Uint8Array([0xff]).buffer, () => {}), TypeError);
});

test('extract cuts the component out of the screen, in tree coordinates', async () => {
  const [error, buffer] = await call(app.extract.bind(app), finderBytes(['button', { name: 'OK' }]));
  assert.strictEqual(error, '');
  const message = decodeStateChange(buffer);
  assert.strictEqual(message.type, Type.EXTRACT);
  assert.strictEqual(message.extractResult.success, true);
  const [extract] = message.extractResult.extracts;
  assert.strictEqual(attribute(extract.node, 'name'), 'OK');
  assert.deepStrictEqual(extract.image.boundingBox, { x: 10, y: 60, width: 80, height: 24 });
  const png = decodePng(extract.image.image);
  assert.deepStrictEqual([png.width, png.height], [80, 24]);
  assert.strictEqual(png.pixel(0, 0), 0xffc81e1e);  // the patch at (10, 60)
  assert.strictEqual(png.pixel(79, 23), 0xffececec);
});

test('extractSubTree gives the sub-trees of every location', async () => {
  const [error, buffer] = await call(app.extractSubTree.bind(app), finderBytes('button'));
  assert.strictEqual(error, '');
  const message = decodeStateChange(buffer);
  assert.strictEqual(message.type, Type.EXTRACT_TREE);
  assert.deepStrictEqual(message.treeResults.treeResults.map((t) => attribute(t, 'name')),
    ['OK', 'Cancel']);
});

test('extract and extractSubTree report a component that is not there', async () => {
  const text = 'Extract could not find component in the application.';
  for (const method of [app.extract, app.extractSubTree]) {
    const [error, buffer] = await call(method.bind(app), finderBytes('dialog'));
    assert.strictEqual(error, text);
    const message = decodeStateChange(buffer);
    const result = message.type === Type.EXTRACT ? message.extractResult : message.treeResults;
    assert.strictEqual(result.success, false);
    assert.strictEqual(result.message, text);
  }
  assert.throws(() => app.extract(Buffer.from(finderBytes('x')), () => {}), TypeError);
  assert.throws(() => app.extract(finderBytes('x')), TypeError);
});

test('getIcon of a window without an icon is empty; getImage is its picture', () => {
  assert.strictEqual(app.getIcon().length, 0);
  const png = decodePng(app.getImage());
  assert.deepStrictEqual([png.width, png.height], [300, 200]);
});

test('extractOcr reports a bad font size and a component that is not there', async () => {
  const bad = 'Error: invalid font size';
  const [error, buffer] = await call(app.extractOcr.bind(app), finderBytes('button'), 3, true, 0);
  assert.strictEqual(error, bad);
  assert.strictEqual(buffer.toString('utf8'), bad);
  const missing = 'Extract Text From Image could not find component in the application.';
  const [notFound, text] = await call(app.extractOcr.bind(app), finderBytes('dialog'), 1, false, 0);
  assert.strictEqual(notFound, missing);
  assert.strictEqual(text.length, 0);
  assert.throws(() => app.extractOcr(finderBytes('button'), 1, true, 0), TypeError);
});

test('extractOcr reads a label of a real screenshot; a later language change restarts', async () => {
  const fs = require('fs');
  const path = require('path');
  const { root } = require('./helpers');
  // A committed crop of screen text, 304 x 33, white on blue.
  const png = fs.readFileSync(path.join(root, 'eval', 'ocr', 'crops', '0036.png'));
  box.sim.load(scene({
    handle: FORM, title: 'Label', processId: 900, rect: [100, 100, 404, 133],
    image: { png: png.toString('base64') },
    element: { controlType: 'window', name: 'Label', rect: [100, 100, 304, 33], children: [
      { controlType: 'text', name: 'label', rect: [100, 100, 304, 33] }] },
  }));
  const read = () => call(app.extractOcr.bind(app), finderBytes('text'), 2, true, 0);
  const [error, text] = await read();
  assert.strictEqual(error, '');
  assert.strictEqual(text.toString('utf8'), 'Approved welcome address');
  box.setDefaultOcrLanguage('eng');
  // Served one at a time by the one engine, each called back once.
  const results = await Promise.all([read(), read(), read(), read()]);
  assert.deepStrictEqual(results.map(([e, t]) => [e, t.toString('utf8')]),
    Array(4).fill(['', 'Approved welcome address']));
});
