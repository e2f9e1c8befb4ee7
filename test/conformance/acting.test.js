'use strict';
// Conformance, acting: clicks and typing that the application sees and the
// tree reads back, the clipboard shared with another program, guards on the
// label a press writes, and the change events that follow the application,
// on the backend under test (backend.js).
const test = require('node:test');
const assert = require('node:assert');
const { decodePng } = require('../helpers');
const {
  guardsBytes, GuardType, EventLog, settle, reporter,
} = require('../app_helpers');
const {
  backend, differ, options, needs, roles, widget, nodesOf, pick, eventually, clickOn, pressButton,
  labelShows, treeOf, components, windowOrigin,
} = require('./suite');

const TITLE = `Conformance Acting ${process.pid}`;
let started;
let presses = 0;
let apps = 0;
const ENTRY = widget('entry', { name: 'Message' });
const labelFor = (count) => (count ? `Pressed ${count} times` : 'Not pressed yet');

test.before(async () => {
  if (!backend.skip) started = await backend.startApp(TITLE);
});

test.afterEach(() => {
  if (backend.skip) return;
  started.app.clearGuards();
  started.app.removeAllEventListeners();
});

test.after(() => {
  if (!backend.skip) backend.close();
});

// Without a widget tree (differences.js, accessibleTree) the suite points
// at widgets where the application says they are, and the tree reads
// nothing back: the application's reports alone tell what it saw.
const tree = differ('accessibleTree');

test('a click on the found button presses it, and the tree reads the new label', options, async () => {
  const clicked = await pressButton(started);
  presses += 1;
  assert.strictEqual(clicked.count, presses);
  if (!tree) return;
  const nodes = await labelShows(started.app, labelFor(presses));
  // The application says where its label is on the screen: where the tree,
  // relative to the window, has it.
  const label = pick(nodes, 'label', labelFor(presses));
  const origin = await windowOrigin(started.app);
  assert.deepStrictEqual(
    [label.box.x + origin[0], label.box.y + origin[1], label.box.width, label.box.height],
    clicked.label);
});

test('the window\'s picture follows the application: a press redraws the label', options, async () => {
  const { app } = started;
  // The picture's corner is the window's, where anchor 0 puts the pointer.
  const origin = await windowOrigin(app);
  const labelPixels = (png, [x, y, w, h]) => {
    const pixels = [];
    for (let j = 0; j < h; j += 2) {
      for (let i = 0; i < w; i += 2) pixels.push(png.pixel(x - origin[0] + i, y - origin[1] + j));
    }
    return pixels;
  };
  const before = decodePng(app.getImage());
  const clicked = await pressButton(started);
  presses += 1;
  const was = labelPixels(before, clicked.label);
  await eventually(async () => labelPixels(decodePng(app.getImage()), clicked.label),
    (now) => now.some((pixel, i) => pixel !== was[i]), 10000, 'the label\'s pixels to change');
});

test('clicks on the check box toggle it, and the tree reads its state', options, async () => {
  for (const [active, state] of [[true, 'on'], [false, 'off']]) {
    await clickOn(started.app, widget('check', { name: 'Remember me' }));
    await started.reports.next((r) => r.event === 'toggled' && r.active === active, 10000,
      `the check box ${state}`);
    if (!tree) continue;
    await eventually(() => nodesOf(started.app),
      (nodes) => pick(nodes, 'check', 'Remember me').attrs.toggleState === state,
      10000, `the tree's check box ${state}`);
  }
});

test('typed text reaches the entry, and reads back from the tree', options, async () => {
  const text = 'Hello, World! 1+1=2 (ok)';
  await clickOn(started.app, ENTRY);
  const entry = (nodes) => pick(nodes, 'entry', 'Message').attrs;
  if (tree) {
    await eventually(() => nodesOf(started.app), (nodes) => entry(nodes).hasKeyboardFocus === 'true',
      10000, 'the entry to have the focus');
  }
  started.app.sendText(text);
  await started.reports.next((r) => r.event === 'entry' && r.text === text, 10000,
    `the entry to read ${JSON.stringify(text)}`);
  if (tree) {
    await eventually(() => nodesOf(started.app), (nodes) => entry(nodes).text === text,
      10000, 'the tree\'s entry text');
  }
  // Select all and delete, as keys.
  started.app.pressKey('VK_END', 0);
  started.app.pressKey('v11 v41 v41,fu v11,fu', 0);  // Ctrl+A
  started.app.pressKey('VK_DELETE', 0);
  await started.reports.next((r) => r.event === 'entry' && r.text === '', 10000, 'the entry emptied');
});

test('the clipboard is shared with another program', options, async () => {
  const lineEnd = differ('clipboardLineEnd');
  const cases = [
    // [text set, text another program reads]
    ['from box: Grüße ✓', 'from box: Grüße ✓'],
    ['two\nlines', `two${lineEnd}lines`],
  ];
  for (const [text, read] of cases) {
    backend.box.setClipboard(text);
    assert.strictEqual(await backend.otherProgram.readClipboard(), read, JSON.stringify(text));
  }
  for (const text of ['from another program: ñ', 'two\nlines too']) {
    await backend.otherProgram.writeClipboard(text);
    // Read once the other program owns the clipboard (it may serve one read).
    const read = await eventually(async () => backend.box.getClipboard(),
      (c) => c !== undefined && c.value === text, 10000, `the clipboard to read ${JSON.stringify(text)}`);
    assert.deepStrictEqual(read, { value: text, type: 'text' });
  }
});

const guardCases = [
  {
    what: 'a found guard waits for the text a press writes, and reports the label',
    type: GuardType.FOUND,
    text: (before) => labelFor(before + 1),
    component: true,
  },
  {
    what: 'a removed guard waits for the label\'s former text to go, and reports no component',
    type: GuardType.REMOVED,
    text: (before) => labelFor(before),
    component: false,
  },
];

for (const [index, c] of guardCases.entries()) {
  test(c.what, needs('accessibleTree'), async () => {
    const { app } = started;
    await labelShows(app, labelFor(presses));
    const id = 20 + index;
    const callback = reporter();
    app.addGuards(guardsBytes([
      { type: c.type, id, choiceId: 4, finder: [widget('label', { name: c.text(presses) })] },
    ]), callback);
    // Passes over the unchanged window do not satisfy it.
    await settle(app);
    await settle(app);
    assert.deepStrictEqual(callback.reports, []);

    const clicked = await pressButton(started);
    presses += 1;
    assert.strictEqual(clicked.count, presses);
    const { error, response } = await callback.next();
    assert.strictEqual(error, '');
    assert.deepStrictEqual(
      { id: response.guard.id, choiceId: response.guard.choiceId, applicationId: response.guard.applicationId },
      { id, choiceId: 4, applicationId: String(app.id) });
    if (c.component) {
      const label = pick(await nodesOf(app), 'label', c.text(presses - 1));
      assert.strictEqual(response.guard.componentId, label.id);
      // On the screen, where the application put it.
      const b = response.guard.boundingBox;
      assert.deepStrictEqual([b.x, b.y, b.width, b.height], clicked.label);
    } else {
      assert.strictEqual(response.guard.componentId, '');
      assert.strictEqual(response.guard.boundingBox, null);
    }
    // One report for the set.
    await settle(app);
    assert.deepStrictEqual(callback.reports, []);
  });
}

/** `tree` with the subtree at `location` replaced, as a listener keeps its copy. */
function applyUpdate(tree, { location, updatedTree }) {
  if (location.length === 0) return updatedTree;
  const parent = location.slice(0, -1).reduce((node, i) => node.component.children[i], tree);
  parent.component.children[location.at(-1)] = updatedTree;
  return tree;
}

test('change events follow the application: first picture and tree, then updates', needs('accessibleTree'), async () => {
  // A window of its own: the first picture and whole tree go only to a
  // window the driver has not looked at yet.
  apps += 1;
  const fresh = await backend.startApp(`${TITLE} events ${apps}`);
  const { app } = fresh;
  const log = new EventLog(app, ['newImage', 'treeUpdate', 'imageUpdate']);
  const first = decodePng((await log.next('newImage')).message.image.pngImage);
  const update = (await log.next('treeUpdate')).message.treeUpdate;
  assert.deepStrictEqual(update.location, []);
  let copy = update.updatedTree;
  const root = copy.component.derivedAttributes.boundingBox;
  assert.deepStrictEqual([root.width, root.height], [first.width, first.height]);

  // Whatever else the first passes sent goes into the copy.
  await settle(app);
  const keep = () => {
    let event;
    while ((event = log.take((e) => e.name === 'treeUpdate'))) {
      assert.strictEqual(event.error, '');
      copy = applyUpdate(copy, event.message.treeUpdate);
    }
  };
  keep();
  while (log.take((e) => e.name === 'imageUpdate')) { /* before the press */ }

  const clicked = await pressButton(fresh);
  assert.strictEqual(clicked.count, 1);
  // A tree update carries the label's new text.
  const deadline = Date.now() + 10000;
  for (;;) {
    const event = await log.next('treeUpdate', Math.max(0, deadline - Date.now()));
    assert.strictEqual(event.error, '');
    copy = applyUpdate(copy, event.message.treeUpdate);
    if (components(event.message.treeUpdate.updatedTree)
      .some((n) => n.name === roles.label && n.attrs.name === 'Pressed 1 times')) break;
  }
  // An image update follows the label's new pixels.
  const imageUpdate = await log.next('imageUpdate', Math.max(0, deadline - Date.now()));
  assert.strictEqual(imageUpdate.error, '');

  // The copy kept from the updates is the window's tree.
  await settle(app);
  keep();
  assert.deepStrictEqual(copy, await treeOf(app));
});
