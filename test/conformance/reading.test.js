'use strict';
// Conformance, reading: the listing, the tree of a known window, find,
// the window's picture and extract, on the backend under test (backend.js).
const test = require('node:test');
const assert = require('node:assert');
const { decodePng, messageType } = require('../helpers');
const {
  backend, options, needs, roles, widget, BUTTON, nodesOf, pick, findBytes, finderBytes, call,
  decodeStateChange,
} = require('./suite');

const TITLE = `Conformance Reading ${process.pid}`;
let started;

test.before(async () => {
  if (!backend.skip) started = await backend.startApp(TITLE);
});

test.after(() => {
  if (!backend.skip) backend.close();
});

test('the application is listed with its title, process and program', options, () => {
  const type = messageType('Response.Application');
  const listed = backend.box.getApplications().map((bytes) => type.toObject(type.decode(bytes)))
    .map((a) => ({ ...a, attrs: Object.fromEntries(a.attributes.map((x) => [x.key, x.value])) }))
    .filter((a) => a.attrs.title === TITLE);
  assert.strictEqual(listed.length, 1, 'listed once');
  const { app } = started;
  assert.strictEqual(String(listed[0].id), app.id);
  assert.strictEqual(app.title, TITLE);
  assert.strictEqual(Number(app.processId), started.processId);
  // The process's image path, and the program's name in it.
  assert.ok(app.processName.endsWith(backend.program), app.processName);
  assert.strictEqual(listed[0].attrs.processName, app.processName);
  assert.strictEqual(listed[0].name, backend.program);
  assert.strictEqual(app.isMinimized, false);
});

test('the tree holds the window\'s widgets, its root covering the picture', needs('accessibleTree'), async () => {
  const nodes = await nodesOf(started.app);
  const root = nodes[0];
  assert.strictEqual(root.name, roles.window);
  assert.strictEqual(root.attrs.name, TITLE);
  assert.deepStrictEqual([root.box.x, root.box.y], [0, 0]);
  const png = decodePng(started.app.getImage());
  assert.deepStrictEqual([png.width, png.height], [root.box.width, root.box.height]);

  pick(nodes, 'label', 'Not pressed yet');
  pick(nodes, 'entry', 'Message');
  const check = pick(nodes, 'check', 'Remember me');
  assert.strictEqual(check.attrs.toggleState, 'off');
  // Every widget lies inside the window, in the window's coordinates.
  for (const role of ['label', 'button', 'entry', 'check']) {
    const { box } = pick(nodes, role);
    assert.ok(box.x >= 0 && box.y >= 0 && box.width > 0 && box.height > 0
      && box.x + box.width <= root.box.width && box.y + box.height <= root.box.height,
    `${role} at ${JSON.stringify(box)}`);
  }
});

test('find answers with the node id of the component after the after node', needs('accessibleTree'), async () => {
  const nodes = await nodesOf(started.app);
  const button = pick(nodes, 'button', 'Press me');
  const cases = [
    // [scope, element, after, [error, node id]]
    [null, [BUTTON], null, ['', button.id]],
    [[[roles.window]], [[roles.button]], null, ['', button.id]],
    [[[roles.window]], [[roles.button]], [BUTTON], ['', '']],
    [null, [widget('button', { name: 'No such button' })], null, ['', '']],
    [[['no_such_role']], [[roles.button]], null, ['Could not find scope node', '']],
  ];
  for (const [scope, element, after, answer] of cases) {
    assert.deepStrictEqual(await call(started.app.find.bind(started.app), findBytes(scope, element, after)),
      answer, JSON.stringify([scope, element, after]));
  }
});

test('extract cuts the found component out of the window\'s picture', needs('accessibleTree'), async () => {
  const { app } = started;
  const nodes = await nodesOf(app);
  const button = pick(nodes, 'button', 'Press me');
  const [error, bytes] = await call(app.extract.bind(app), finderBytes(BUTTON));
  assert.strictEqual(error, '');
  const { extractResult } = decodeStateChange(bytes);
  assert.strictEqual(extractResult.success, true);
  assert.strictEqual(extractResult.extracts.length, 1);
  const [extract] = extractResult.extracts;
  assert.strictEqual(extract.node.component.name, roles.button);
  assert.deepStrictEqual(extract.image.boundingBox, button.box);
  const cut = decodePng(extract.image.image);
  assert.deepStrictEqual([cut.width, cut.height], [button.box.width, button.box.height]);
  // The same pixels as the window's picture there.
  const whole = decodePng(app.getImage());
  const differing = [];
  for (let y = 0; y < cut.height; y += 3) {
    for (let x = 0; x < cut.width; x += 3) {
      if (cut.pixel(x, y) !== whole.pixel(button.box.x + x, button.box.y + y)) differing.push([x, y]);
    }
  }
  assert.deepStrictEqual(differing.slice(0, 5), []);

  const [missing] = await call(app.extract.bind(app), finderBytes(widget('button', { name: 'No such button' })));
  assert.strictEqual(missing, 'Extract could not find component in the application.');
});
