'use strict';
// Guards and the update loop's events on the real X desktop: the GTK test
// application (test/x11/app.py) changes its label when its button is
// pressed, and the driver must see that change through AT-SPI and the
// window's pixels. Run inside scripts/x11-session.sh; skipped without a
// DISPLAY.
const test = require('node:test');
const assert = require('node:assert');
const {
  hasDisplay, loadBox, startApp, findApplication, user,
} = require('./x11_helpers');
const { decodePng } = require('../helpers');
const {
  finderBytes, call, decodeStateChange, guardsBytes, GuardType, EventLog, settle, reporter,
} = require('../app_helpers');

const options = { skip: !hasDisplay && 'no X display (run in scripts/x11-session.sh)' };
const TITLE = `Box Guards App ${process.pid}`;

let box;
let app;
let gtk;
const started = [];

test.before(() => {
  if (hasDisplay) box = loadBox();
});

// Every test gets an application of its own: the driver sends a window's
// first picture and whole tree only to a window it has not looked at yet.
// They all live until the end, as the X server gives a closed client's
// window ids to the next client.
test.beforeEach(async () => {
  if (!hasDisplay) return;
  const title = `${TITLE} ${started.length + 1}`;
  gtk = await startApp(title);
  started.push(gtk);
  app = box.getApplication((await findApplication(box, title)).id);
});

test.afterEach(() => {
  if (!hasDisplay) return;
  box.clearGuards();
  app.removeAllEventListeners();
});

test.after(() => {
  for (const each of started) each.stop();
});

const attributesOf = (node) => Object.fromEntries(node.component.attributes.map((a) => [a.key, a.value]));
const isLabel = (node) => node.component && node.component.name === 'text';

/** The location (child indexes from the root) of the first component `predicate` accepts. */
function locate(node, predicate, location = []) {
  if (!node.component) return undefined;
  if (predicate(node)) return location;
  for (const [index, child] of node.component.children.entries()) {
    const found = locate(child, predicate, [...location, index]);
    if (found) return found;
  }
  return undefined;
}

const nodeAt = (tree, location) => location.reduce((node, index) => node.component.children[index], tree);

/** `tree` with the subtree at `location` replaced, as a listener keeps its copy. */
function applyUpdate(tree, { location, updatedTree }) {
  if (location.length === 0) return updatedTree;
  nodeAt(tree, location.slice(0, -1)).component.children[location.at(-1)] = updatedTree;
  return tree;
}

async function currentTree() {
  const [error, bytes] = await call(app.getTree.bind(app));
  assert.strictEqual(error, '');
  return decodeStateChange(bytes).tree;
}

/** The label's text and the presses it counts. */
function labelText(tree) {
  const text = attributesOf(nodeAt(tree, locate(tree, isLabel))).name;
  const match = /^Pressed (\d+) times$/.exec(text);
  assert.ok(match || text === 'Not pressed yet', text);
  return { text, presses: match ? Number(match[1]) : 0 };
}

/** Clicks the button; resolves with the application's report of the press. */
async function pressButton(presses) {
  const [error] = await call(app.moveMouse.bind(app),
    { finder: finderBytes(['button', { name: 'Press me' }]), xy: [[4, 0, 0]] });
  assert.strictEqual(error, '');
  app.click(0, 1);
  const clicked = await gtk.reports.next((r) => r.event === 'clicked', 10000, 'the press');
  assert.strictEqual(clicked.count, presses);
  return clicked;
}

/**
 * The window's frame on the screen: its client area and the decoration the
 * window manager draws around it, as the X server tells them.
 */
function frameArea(handle) {
  const info = user('xwininfo', '-id', String(handle));
  const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
  const extents = /= (\d+), (\d+), (\d+), (\d+)/.exec(
    user('xprop', '-id', String(handle), '_NET_FRAME_EXTENTS'));
  const [left, right, top, bottom] = extents ? extents.slice(1).map(Number) : [0, 0, 0, 0];
  return {
    x: field('Absolute upper-left X') - left, y: field('Absolute upper-left Y') - top,
    width: field('Width') + left + right, height: field('Height') + top + bottom,
  };
}

const asBox = ([x, y, width, height]) => ({ x, y, width, height });

const guardCases = [
  {
    what: 'a found guard waits for the text the press writes, and reports the label',
    type: GuardType.FOUND,
    text: ({ presses }) => `Pressed ${presses + 1} times`,
    component: true,
  },
  {
    what: 'a removed guard waits for the label\'s former text to go, and reports no component',
    type: GuardType.REMOVED,
    text: ({ text }) => text,
    component: false,
  },
];

for (const [index, c] of guardCases.entries()) {
  test(c.what, options, async () => {
    const before = labelText(await currentTree());
    const id = 20 + index;
    const callback = reporter();
    app.addGuards(guardsBytes([
      { type: c.type, id, choiceId: 4, finder: [['text', { name: c.text(before) }]] },
    ]), callback);
    // Passes over the unchanged window do not satisfy it.
    await settle(app);
    await settle(app);
    assert.deepStrictEqual(callback.reports, []);

    const clicked = await pressButton(before.presses + 1);
    const { error, response } = await callback.next();
    assert.strictEqual(error, '');
    assert.deepStrictEqual(
      { id: response.guard.id, choiceId: response.guard.choiceId, applicationId: response.guard.applicationId },
      { id, choiceId: 4, applicationId: String(app.id) });
    const after = await currentTree();
    assert.strictEqual(labelText(after).presses, before.presses + 1);
    if (c.component) {
      // The label, where the application put it on the screen.
      assert.match(response.guard.componentId, /^:root>.*text:nth-child\(\d+\)$/);
      assert.deepStrictEqual(response.guard.boundingBox, asBox(clicked.label));
    } else {
      assert.strictEqual(response.guard.componentId, '');
      assert.strictEqual(response.guard.boundingBox, null);
    }
    // One report for the set.
    await settle(app);
    assert.deepStrictEqual(callback.reports, []);
  });
}

test('tree and image events follow the application as its button is pressed', options, async () => {
  const log = new EventLog(app, ['newImage', 'treeUpdate', 'imageUpdate']);
  // The first pass: the whole picture (the window's frame) and the whole
  // tree, whose root covers the same rectangle.
  const area = frameArea(app.id);
  const first = decodePng((await log.next('newImage')).message.image.pngImage);
  assert.deepStrictEqual([first.width, first.height], [area.width, area.height]);
  const update = (await log.next('treeUpdate')).message.treeUpdate;
  assert.deepStrictEqual(update.location, []);
  let copy = update.updatedTree;
  const root = copy.component.derivedAttributes.boundingBox;
  assert.deepStrictEqual([root.width, root.height], [first.width, first.height]);

  // Whatever else the first passes sent (focus, the pointer) goes into the copy.
  await settle(app);
  const keep = () => {
    let event;
    while ((event = log.take((e) => e.name === 'treeUpdate'))) {
      assert.strictEqual(event.error, '');
      copy = applyUpdate(copy, event.message.treeUpdate);
    }
  };
  keep();
  const labelAt = locate(copy, isLabel);
  const before = labelText(copy);
  const box0 = nodeAt(copy, labelAt).component.derivedAttributes.boundingBox;
  // The pictures so far came before the press.
  while (log.take((e) => e.name === 'imageUpdate')) { /* dropped */ }

  const clicked = await pressButton(before.presses + 1);
  const text = `Pressed ${before.presses + 1} times`;

  // A tree update carries the label with its new text, at the label's place.
  const deadline = Date.now() + 10000;
  const left = () => Math.max(0, deadline - Date.now());
  let carrier;
  while (!carrier) {
    const event = await log.next('treeUpdate', left());
    assert.strictEqual(event.error, '');
    const { treeUpdate } = event.message;
    copy = applyUpdate(copy, treeUpdate);
    const at = locate(treeUpdate.updatedTree, (n) => isLabel(n) && attributesOf(n).name === text);
    if (at) carrier = { treeUpdate, at };
  }
  assert.deepStrictEqual([...carrier.treeUpdate.location, ...carrier.at], labelAt);
  const label = nodeAt(carrier.treeUpdate.updatedTree, carrier.at);
  assert.deepStrictEqual(label.component.children.map((c) => c.text && c.text.value), [text]);
  assert.deepStrictEqual(label.component.derivedAttributes.boundingBox, box0);

  // An image update covers part of the label, where the application
  // drew it in the picture.
  const [labelX, labelY, width, height] = clicked.label;
  const drawn = { x: labelX - area.x, y: labelY - area.y, width, height };
  const overlaps = (u) => {
    const png = decodePng(u.image);
    const { x, y } = u.boundingBox;
    return x < drawn.x + drawn.width && drawn.x < x + png.width
      && y < drawn.y + drawn.height && drawn.y < y + png.height;
  };
  for (;;) {
    const event = await log.next('imageUpdate', left());
    assert.strictEqual(event.error, '');
    if (overlaps(event.message.imageUpdate)) break;
  }

  // The copy kept from the updates is the window's tree.
  await settle(app);
  keep();
  assert.deepStrictEqual(copy, await currentTree());
});
