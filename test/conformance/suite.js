'use strict';
// What the conformance tests share: the backend under test, the test
// application's widgets by role, and reading its tree.
const assert = require('node:assert');
const { backend, differ, options } = require('./backend');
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

/** Moves the pointer to the centre of the component `tokens` find. */
async function pointAt(app, ...tokens) {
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
  backend, differ, options, roles, widget, BUTTON, components, treeOf, nodesOf, pick, eventually,
  pointAt, clickOn, pressButton, labelShows, finderBytes, findBytes, call, decodeStateChange,
};
