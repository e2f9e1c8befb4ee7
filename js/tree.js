'use strict';
// Component trees as plain JavaScript: each node knows its node id (the same
// text the driver answers from find(), usable as a selector), its attributes
// as an object, its box, and its children; a tree prints as indented text.
const { escapeName } = require('./selector');

function attributeObject(list) {
  const out = {};
  for (const { key, value } of list || []) out[key] = value;
  return out;
}

class TreeNode {
  constructor(message, id, parent) {
    /** The node id: ":root" and one ">name:nth-child(i)" step per level. */
    this.id = id;
    this.parent = parent || null;
    if (message && message.text) {
      this.kind = 'text';
      this.name = message.text.name || '';
      /** A text node's text. */
      this.value = message.text.value || '';
      this.attributes = {};
      this.derived = {};
      this.box = { x: 0, y: 0, width: 0, height: 0 };
      this.hints = {};
      this.children = [];
      return;
    }
    const component = (message && message.component) || {};
    this.kind = 'component';
    this.name = component.name || '';
    this.attributes = attributeObject(component.attributes);
    const derived = component.derivedAttributes || {};
    const box = derived.boundingBox || {};
    this.box = { x: box.x || 0, y: box.y || 0, width: box.width || 0, height: box.height || 0 };
    this.derived = { ...attributeObject(derived.attributes), ...this.box };
    this.hints = { ...(component.hints || {}) };
    this.children = (component.children || []).map((child, i) => {
      const name = (child.component && child.component.name) || (child.text && child.text.name) || '';
      const childId = id === null ? null : `${id}>${escapeName(name)}:nth-child(${i + 1})`;
      return new TreeNode(child, childId, this);
    });
  }

  /**
   * The text a person reads on the node: its text children when it has any;
   * else its text attribute (an entry's value), even when empty; else its name.
   */
  get text() {
    if (this.kind === 'text') return this.value;
    const texts = this.children.filter((c) => c.kind === 'text');
    if (texts.length) return texts.map((c) => c.value).join('');
    if (this.attributes.text !== undefined) return this.attributes.text;
    return this.attributes.name || '';
  }

  /** This node and every node below it, depth first, parents before children. */
  *walk() {
    yield this;
    for (const child of this.children) yield* child.walk();
  }

  /** The first node (depth first) for which `predicate` holds. */
  find(predicate) {
    for (const node of this.walk()) if (predicate(node)) return node;
    return undefined;
  }

  /** The node with this node id, below or at this node. */
  byId(id) {
    return this.find((node) => node.id === id);
  }

  /** One line: name, the readable attributes, the box and the node id. */
  describe({ attributes = ['name', 'text', 'value', 'title'] } = {}) {
    if (this.kind === 'text') return `"${this.value}" (text)  ${this.id}`;
    const shown = (attributes === true ? Object.keys(this.attributes) : attributes)
      .filter((key) => this.attributes[key])
      .map((key) => `${key}=${JSON.stringify(this.attributes[key])}`);
    const b = this.box;
    return [this.name || '*', ...shown, `(${b.x},${b.y} ${b.width}x${b.height})`, ` ${this.id}`].join(' ');
  }

  /** The subtree as indented text, one node a line with its node id. */
  format(options = {}) {
    const lines = [];
    const visit = (node, depth) => {
      lines.push(`${'  '.repeat(depth)}${node.describe(options)}`);
      for (const child of node.children) visit(child, depth + 1);
    };
    visit(this, 0);
    return lines.join('\n');
  }

  toString() {
    return this.format();
  }

  toJSON() {
    const { parent, ...rest } = this; // eslint-disable-line no-unused-vars
    return rest;
  }
}

/**
 * A decoded StateChange.Tree (object form) as a TreeNode with node ids from
 * `rootId` (null: a detached subtree, whose ids are unknown).
 */
function treeFromMessage(message, rootId = ':root') {
  return new TreeNode(message, rootId, null);
}

module.exports = { TreeNode, treeFromMessage };
