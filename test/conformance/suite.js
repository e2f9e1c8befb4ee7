'use strict';
// What the conformance tests share: the backend under test, the test
// application's widgets by role, and reading its tree.
const assert = require('node:assert');
const { backend, differ, options } = require('./backend');
const { differences } = require('./differences');
const {
  finderBytes, findBytes, call, decodeStateChange,
} = require('../app_helpers');

// The component names of the test application's window and widgets: UI
// Automation's control types on every backend.
const roles = { window: 'window', label: 'text', button: 'button', entry: 'edit', check: 'check_box' };

/** A selector token for one of the test application's widgets. */
const widget = (role, attributes) => (attributes ? [roles[role], attributes] : [roles[role]]);
const BUTTON = widget('button', { name: 'Press me' });

const attributesOf = (component) => Object.fromEntries(component.attributes.map((a) => [a.key, a.value]));

/** Depth-first components of a decoded tree: { name, attrs, box, id }. */
function components(tree, out = [], id = ':root') {
  if (!tree || !tree.component) return out;
  const c = tree.component;
  out.push({
    name: c.name, attrs: attributesOf(c), box: c.derivedAttributes && c.derivedAttributes.boundingBox, id,
  });
  c.children.forEach((child, index) => {
    if (child.component) components(child, out, `${id}>${child.component.name}:nth-child(${index + 1})`);
  });
  return out;
}

async function treeOf(app) {
  const [error, bytes] = await call(app.getTree.bind(app));
  assert.strictEqual(error, '');
  return decodeStateChange(bytes).tree;
}

const nodesOf = async (app) => components(await treeOf(app));

/** The first component of `nodes` with role `role` (and name `name`). */
function pick(nodes, role, name) {
  const found = nodes.find((n) => n.name === roles[role] && (name === undefined || n.attrs.name === name));
  assert.ok(found, `no ${roles[role]} ${name === undefined ? '' : JSON.stringify(name)} in `
    + JSON.stringify(nodes.map((n) => [n.name, n.attrs.name])));
  return found;
}

/**
 * Calls `read` until `predicate` accepts its answer, each call after the
 * previous one's answer, for at most `ms`; resolves with that answer.
 */
async function eventually(read, predicate, ms = 10000, what = 'a condition') {
  const deadline = Date.now() + ms;
  let last;
  for (;;) {
    last = await read();
    if (predicate(last)) return last;
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
    }
    await new Promise((resolve) => setImmediate(resolve));
  }
}

/**
 * The options of a test that stands on the difference row `row` holding
 * (the widget tree, say): skipped, with the row's reason, on a backend where
 * it does not.
 */
function needs(row) {
  if (backend.skip || differ(row)) return options;
  const { reason } = differences.find((r) => r.name === row);
  return { skip: `${row} does not hold on ${backend.name}: ${reason}` };
}

// The window's top-left corner on the screen: where the driver moves the
// pointer for anchor 0 of the whole application.
async function windowOrigin(app) {
  const [error, bytes] = await call(app.moveMouse.bind(app), { xy: [[0, 0, 0]] });
  assert.strictEqual(error, '');
  const { x, y } = decodeStateChange(bytes).mouse;
  return [x, y];
}

/**
 * Moves the pointer to the centre of the component `tokens` find. Without a
 * widget tree (differences.js, accessibleTree) the driver moves it, from the
 * window's corner, to where the application says the widget is.
 */
async function pointAt(app, ...tokens) {
  if (!differ('accessibleTree')) {
    const role = Object.keys(roles).find((key) => roles[key] === tokens[0][0]);
    const [x, y, w, h] = backend.widgetBox(app, role);
    const [left, top] = await windowOrigin(app);
    const xy = [[0, x + Math.floor(w / 2) - left, y + Math.floor(h / 2) - top]];
    const [error] = await call(app.moveMouse.bind(app), { xy });
    assert.strictEqual(error, '');
    return;
  }
  const [error] = await call(app.moveMouse.bind(app), { finder: finderBytes(...tokens), xy: [[4, 0, 0]] });
  assert.strictEqual(error, '');
}

/** Clicks the centre of the component `tokens` find. */
async function clickOn(app, ...tokens) {
  await pointAt(app, ...tokens);
  app.click(0, 1);
}

/** Presses the button through the driver; resolves with the application's report. */
async function pressButton(started) {
  await clickOn(started.app, BUTTON);
  return started.reports.next((r) => r.event === 'clicked', 10000, 'the press');
}

/** The label's text, waiting for the tree to show `text`. */
function labelShows(app, text) {
  return eventually(() => nodesOf(app), (nodes) => nodes.some((n) => n.name === roles.label
    && n.attrs.name === text), 10000, `the label to read ${JSON.stringify(text)}`);
}

module.exports = {
  backend, differ, options, needs, roles, widget, BUTTON, components, treeOf, nodesOf, pick,
  eventually, windowOrigin, pointAt, clickOn, pressButton, labelShows, finderBytes, findBytes, call, decodeStateChange,
};
