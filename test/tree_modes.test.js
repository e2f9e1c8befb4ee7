'use strict';
// addTreeModes and clearTreeModes on the sim: which mode builds an
// application's tree, with which settings, and that a change of the modes
// discards the trees built before it.
const test = require('node:test');
const assert = require('node:assert');
const { loadBox, messageType } = require('./helpers');

const box = loadBox();
const Request = messageType('Request');
const StateChange = messageType('StateChange');
const NONE = 0;
const AUTO = 1;
const ISA = 2;
const WINDOWS = 3;

// "App" (7) and "Other" (8); App holds an offscreen pane (with a button
// inside) and a group.
const scene = {
  processId: 1,
  windows: [
    { handle: 7, title: 'App', processId: 5, rect: [10, 20, 110, 70],
      image: { fill: '#E0E0E0FF' },
      element: { controlType: 'window', rect: [10, 20, 100, 50], children: [
        { controlType: 'pane', name: 'hidden', offscreen: true, rect: [10, 20, 5, 5], children: [
          { controlType: 'button', name: 'inner', rect: [10, 20, 5, 5] }] },
        { controlType: 'group', rect: [10, 20, 50, 20], children: [
          { controlType: 'button', name: 'OK', rect: [12, 22, 20, 10] }] }] } },
    { handle: 8, title: 'Other', processId: 6, rect: [200, 200, 300, 300],
      element: { controlType: 'window', rect: [200, 200, 100, 100] } },
  ],
};

/** A Request holding the modes: [type, title or '' for every application, settings?]. */
function modes(...list) {
  return Request.encode(Request.create({
    treeModes: list.map(([type, title, settings]) => ({
      treeModeType: type,
      finder: { applicationSelector: { token: [{
        attributes: title ? [{ attribute: 'title', attributeMatchRule: 1, attributeValue: title }] : [],
      }] } },
      windowsSettings: settings,
    })),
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

// The tree as text: name{key=value,...}<derived>(children); boxes left out.
function dump(node) {
  if (node.text) return `"${node.text.value}"`;
  const c = node.component;
  const pairs = (list) => list.map((a) => `${a.key}=${a.value}`).join(',');
  let out = c.name;
  if (c.attributes.length) out += `{${pairs(c.attributes)}}`;
  const derived = ((c.derivedAttributes || {}).attributes || []).filter((a) => a.key !== 'visible');
  if (derived.length) out += `<${pairs(derived)}>`;
  if (c.children.length) out += `(${c.children.map(dump).join(' ')})`;
  return out;
}

const ENABLED = 'isEnabled=true';
const HIDDEN_PANE = `pane{name=hidden,${ENABLED},isOffScreen=true}`;
const HIDDEN = `${HIDDEN_PANE}(button{name=inner,${ENABLED}})`;
const GROUP = `group{${ENABLED}}(button{name=OK,${ENABLED}})`;
const WALKED = (mode, ...children) =>
  `window{handle=7,${ENABLED}}<tree_mode=${mode}>(${children.join(' ')})`;

test.beforeEach(() => {
  box.clearTreeModes();
  box.sim.load(scene);
});

test.after(() => box.clearTreeModes());

test('without modes every window is walked without limits, hidden elements included', async () => {
  assert.strictEqual(dump(await getTree(7)), WALKED('Windows', HIDDEN, GROUP));
});

test('a NONE mode gives the empty tree; windows it does not select keep the default', async () => {
  box.addTreeModes(modes([NONE, 'App']));
  assert.strictEqual(dump(await getTree(7)), 'empty<tree_mode=None>');
  assert.strictEqual(dump(await getTree(8)), `window{handle=8,${ENABLED}}<tree_mode=Windows>`);
});

test('the first matching mode counts, and a second addTreeModes appends', async () => {
  box.addTreeModes(modes([NONE, 'App'], [AUTO, '']));
  assert.strictEqual(dump(await getTree(7)), 'empty<tree_mode=None>');
  box.clearTreeModes();
  box.addTreeModes(modes([AUTO, '']));
  box.addTreeModes(modes([NONE, 'App']));
  // AUTO without settings: the message's defaults (no hidden elements).
  assert.strictEqual(dump(await getTree(7)), WALKED('Windows', GROUP));
});

test('settings come from the message field by field', async () => {
  const cases = [
    [undefined, WALKED('Windows', GROUP)],
    [{ maxDepth: 2, enableHidden: true }, WALKED('Windows', HIDDEN_PANE, `group{${ENABLED}}`)],
    // One by one, the offscreen pane's children take its place.
    [{ maxSiblings: 5 }, WALKED('Windows', `button{name=inner,${ENABLED}}`, GROUP)],
    [{ maxSiblings: 1 }, WALKED('Windows', `button{name=inner,${ENABLED}}`)],
    [{ maxDepth: 1, enableDepthAndIndexAttributes: true },
      `window{depth=1,index=0,handle=7,${ENABLED}}<tree_mode=Windows>`],
  ];
  for (const [settings, expected] of cases) {
    box.clearTreeModes();
    box.addTreeModes(modes([WINDOWS, 'App', settings]));
    assert.strictEqual(dump(await getTree(7)), expected, JSON.stringify(settings));
  }
});

test('a change of the modes discards the trees built before it', async () => {
  assert.strictEqual(dump(await getTree(7)), WALKED('Windows', HIDDEN, GROUP));
  box.addTreeModes(modes([NONE, '']));
  assert.strictEqual(dump(await getTree(7)), 'empty<tree_mode=None>');
  box.clearTreeModes();
  assert.strictEqual(dump(await getTree(7)), WALKED('Windows', HIDDEN, GROUP));
  // A message that cannot be read adds nothing, but still discards.
  box.addTreeModes(modes([NONE, '']));
  assert.strictEqual(dump(await getTree(7)), 'empty<tree_mode=None>');
  box.clearTreeModes();
  box.addTreeModes('not a buffer');
  box.addTreeModes(new Uint8Array([0xff]));
  assert.strictEqual(dump(await getTree(7)), WALKED('Windows', HIDDEN, GROUP));
});

test('an ISA mode recognizes the captured picture', async () => {
  box.addTreeModes(modes([ISA, 'App']));
  const tree = await getTree(7);
  const derived = tree.component.derivedAttributes.attributes;
  assert.deepStrictEqual(derived[derived.length - 1], { key: 'tree_mode', value: 'ISA' });
  assert.notStrictEqual(tree.component.name, 'window');
});
