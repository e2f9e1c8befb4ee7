'use strict';
// The promise layer over the native module: applications as objects, trees
// decoded, textual selectors, locators that wait through guards, and events
// as an emitter or an async iterator. It speaks the contract itself; callers
// never see message bytes. The raw addon stays at `native` (and is what
// require('box') returns) for the hub.
//
// Waiting: everything that waits for a component goes through the driver's
// guards (evaluated on each new tree of the window), bounded by a timeout.
// Only application() polls the application list, which has no change event.
//
// Threading: the Node main thread, like the addon.
const { EventEmitter } = require('events');
const native = require('..');
const { encode, encodeBytes, decode } = require('./contract');
const { parseSelector, formatSelector, SelectorSyntaxError } = require('./selector');
const { treeFromMessage } = require('./tree');
const { parseKeys } = require('./keys');

const DEFAULT_TIMEOUT = 5000;
const BUTTONS = { left: 0, right: 1, middle: 2 };
// moveMouse anchors: a 3x3 grid over the target, row by row.
const ANCHORS = {
  topLeft: 0, top: 1, topRight: 2, left: 3, center: 4, right: 5,
  bottomLeft: 6, bottom: 7, bottomRight: 8,
};

/** A wait that ran out of time; the message names what was waited for. */
class TimeoutError extends Error {
  constructor(message) {
    super(message);
    this.name = 'TimeoutError';
  }
}

// A rejection from a callback(error, result) method of the addon.
class DriverError extends Error {
  constructor(message) {
    super(message);
    this.name = 'DriverError';
  }
}

// Calls a callback(error, result) method of the addon object `raw`; an error
// rejects with the method's name in front.
function callNative(raw, name, ...args) {
  return new Promise((resolve, reject) => {
    raw[name](...args, (error, result) => {
      if (error) reject(new DriverError(`${name}: ${error}`));
      else resolve(result);
    });
  });
}

function selectorMessage(selector) {
  if (typeof selector === 'string') return parseSelector(selector);
  if (selector && typeof selector === 'object' && Array.isArray(selector.token)) return selector;
  throw new TypeError('a selector is a string such as \'button[name="OK"]\'');
}

/** A Request.Finder (object form) of a selector text and an optional whole-content pattern. */
function finderMessage(selector, hasText) {
  const message = { componentSelector: selectorMessage(selector) };
  if (hasText !== undefined) message.contentMatcher = hasText instanceof RegExp ? hasText.source : escapeRegExp(String(hasText));
  return message;
}

function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
}

function applicationInfo(bytes) {
  const message = decode('Response.Application', bytes);
  const attributes = {};
  for (const { key, value } of message.attributes) attributes[key] = value;
  return {
    id: message.id,
    name: message.name,
    title: attributes.title || '',
    focused: attributes.hasFocus === 'true',
    minimized: attributes.isMinimized === 'true',
    attributes,
    hints: message.hints,
  };
}

// One window's shared plumbing: the addon object, the window's guards and
// its event listeners. The addon keeps one guard set and one listener per
// event name for a window, so every Application object of a window shares
// this.
class WindowChannel {
  constructor(id, raw) {
    this.id = id;
    this.raw = raw;
    this.pending = new Map();
    this.nextGuardId = 1;
    this.emitter = new EventEmitter();
    this.listening = new Set();
    this.guardCallback = (error, buffer) => {
      // A report may come synchronously from inside addGuards; the set is
      // changed only once that call returned.
      process.nextTick(() => this.onGuardReport(error, buffer));
    };
  }

  // Waits for one guard; `guard` is { type, argument (bytes) }. Several waits
  // share the window's single guard set: the driver reports one guard of a
  // set, so after each report the rest is installed again.
  waitGuard(guard, timeout, onTimeout) {
    return new Promise((resolve, reject) => {
      const id = this.nextGuardId++;
      const entry = { id, guard, resolve, reject, timer: null };
      entry.timer = setTimeout(() => {
        if (!this.pending.delete(id)) return;
        this.reinstall();
        Promise.resolve().then(onTimeout).then(reject, reject);
      }, timeout);
      this.pending.set(id, entry);
      try {
        this.install();
      } catch (error) {
        this.pending.delete(id);
        clearTimeout(entry.timer);
        reject(error);
      }
    });
  }

  // Installs the pending set; when the driver refuses it, every pending
  // wait fails with the driver's reason instead of an uncaught exception.
  reinstall() {
    try {
      this.install();
    } catch (error) {
      for (const entry of this.pending.values()) {
        clearTimeout(entry.timer);
        entry.reject(error);
      }
      this.pending.clear();
    }
  }

  install() {
    if (this.pending.size === 0) {
      this.raw.clearGuards();
      return;
    }
    const guard = [...this.pending.values()].map((e) => ({
      type: e.guard.type, id: e.id, choiceId: 0, argument: [{ argument: e.guard.argument }],
    }));
    this.raw.addGuards(encode('Request.Guards', { guard }), this.guardCallback);
  }

  onGuardReport(error, buffer) {
    if (error) {
      for (const entry of this.pending.values()) {
        clearTimeout(entry.timer);
        entry.reject(new DriverError(error));
      }
      this.pending.clear();
      return;
    }
    const report = decode('Response', buffer).guard || {};
    const entry = this.pending.get(report.id);
    if (!entry) return; // a guard given up on before its report was handled
    this.pending.delete(report.id);
    clearTimeout(entry.timer);
    this.reinstall();
    const b = report.boundingBox;
    entry.resolve({
      id: report.componentId || null,
      screenBox: b ? { x: b.x, y: b.y, width: b.width, height: b.height } : null,
    });
  }

  listen(event) {
    const nativeName = NATIVE_EVENTS[event];
    if (!nativeName || this.listening.has(event)) return;
    this.listening.add(event);
    this.raw.addEventListener(nativeName, (error, buffer) => {
      if (error) {
        this.emitter.emit('error', new DriverError(error));
        return;
      }
      this.emitter.emit(event, stateChange(buffer));
    });
  }

  unlisten(event) {
    if (!this.listening.has(event) || this.emitter.listenerCount(event) > 0) return;
    this.listening.delete(event);
    this.raw.removeEventListener(NATIVE_EVENTS[event]);
  }
}

// Event names of this layer and of the addon.
const NATIVE_EVENTS = { image: 'newImage', imageUpdate: 'imageUpdate', treeUpdate: 'treeUpdate' };

function stateChange(buffer) {
  const message = decode('StateChange', buffer);
  const event = { type: message.type, applicationId: message.applicationId };
  if (message.type === 'IMAGE') {
    event.type = 'image';
    event.image = message.image.pngImage;
  } else if (message.type === 'IMAGE_UPDATE') {
    const u = message.imageUpdate;
    event.type = 'imageUpdate';
    event.box = { ...u.boundingBox };
    event.image = u.image;
    event.format = u.format === 'RGBA' ? 'rgba' : 'png';
  } else if (message.type === 'TREE_UPDATE') {
    const u = message.treeUpdate;
    event.type = 'treeUpdate';
    event.location = u.location;
    event.tree = treeFromMessage(u.updatedTree, u.location.length ? null : ':root');
    event.whole = u.location.length === 0;
  }
  return event;
}

const channels = new Map();

function channelOf(id) {
  let channel = channels.get(id);
  if (!channel) {
    const raw = native.getApplication(id);
    if (!raw) throw new Error(`no application window ${id}`);
    channel = new WindowChannel(id, raw);
    channels.set(id, channel);
  }
  return channel;
}

/** One application window, with promise methods. */
class Application {
  constructor(info) {
    this.id = info.id;
    this.name = info.name;
    this.title = info.title;
    this.attributes = info.attributes;
    this.channel = channelOf(info.id);
  }

  /** The addon's own object of this window (callback methods, contract bytes). */
  get native() {
    return this.channel.raw;
  }

  /** The component tree; boxes relative to the window's top-left corner. */
  async tree() {
    const bytes = await callNative(this.native, 'getTree');
    return treeFromMessage(decode('StateChange', bytes).tree);
  }

  /** A PNG of the window. */
  async image() {
    return this.native.getImage();
  }

  /** A PNG of the window's icon, or null when it has none. */
  async icon() {
    const png = this.native.getIcon();
    return png.length ? png : null;
  }

  /**
   * The node id of the first component `selector` matches (inside the first
   * match of `within`, whose text `hasText` tests, after the first match of
   * `after`), or null.
   */
  async find(selector, { within = '', after, hasText } = {}) {
    const request = {
      scope: finderMessage(within, hasText),
      elementSelector: selectorMessage(selector),
      afterSelector: after === undefined ? undefined : selectorMessage(after),
    };
    try {
      const id = await callNative(this.native, 'find', encode('Request.Find', request));
      return id || null;
    } catch (error) {
      if (/Could not find (scope|after) node/.test(error.message)) return null;
      throw error;
    }
  }

  /** The node ids of the components `selector` matches, in the driver's hit order (at most `limit`). */
  async findAll(selector, { limit = 1000 } = {}) {
    const element = selectorMessage(selector);
    const ids = [];
    let after = '';
    while (ids.length < limit) {
      const request = { scope: {}, elementSelector: element, afterSelector: parseSelector(after) };
      // eslint-disable-next-line no-await-in-loop
      const id = await callNative(this.native, 'find', encode('Request.Find', request))
        .catch((error) => {
          if (/Could not find after node/.test(error.message)) return '';
          throw error;
        });
      if (!id || ids.includes(id)) break;
      ids.push(id);
      after = id;
    }
    return ids;
  }

  /** How many components `selector` (and `hasText`) matches now. */
  async count(selector, { hasText } = {}) {
    return (await this.extractTrees(selector, { hasText })).length;
  }

  /** The matched components' subtrees (boxes relative to the window; ids unknown). */
  async extractTrees(selector, { hasText } = {}) {
    return (await this.extractMessages(selector, hasText)).map((t) => treeFromMessage(t, null));
  }

  async extractMessages(selector, hasText) {
    const bytes = await callNative(this.native, 'extractSubTree',
      encode('Request.Finder', finderMessage(selector, hasText))).catch((error) => {
      if (/could not find component/.test(error.message)) return null;
      throw error;
    });
    return bytes ? decode('StateChange', bytes).treeResults.treeResults : [];
  }

  /** The matched components with their pictures: [{ node, box, image (PNG) }]. */
  async extract(selector, { hasText } = {}) {
    const bytes = await callNative(this.native, 'extract',
      encode('Request.Finder', finderMessage(selector, hasText))).catch((error) => {
      if (/could not find component/.test(error.message)) return null;
      throw error;
    });
    if (!bytes) return [];
    return decode('StateChange', bytes).extractResult.extracts.map((e) => ({
      node: treeFromMessage(e.node, null),
      box: { ...e.image.boundingBox },
      image: e.image.image,
    }));
  }

  /** The text that OCR reads in the first match of `selector`. */
  async ocr(selector = '', { fontSize = 'large', dark = true, thresholdDelta = 0 } = {}) {
    const sizes = { small: 0, medium: 1, large: 2 };
    const size = typeof fontSize === 'number' ? fontSize : sizes[fontSize];
    if (size === undefined) throw new TypeError('fontSize is "small", "medium" or "large"');
    const bytes = await callNative(this.native, 'extractOcr',
      encode('Request.Finder', finderMessage(selector)), size, dark, thresholdDelta);
    return bytes.toString('utf8').trim();
  }

  /** A locator: a selector resolved anew, and waited for, at each action. */
  locator(selector, options = {}) {
    return new Locator(this, selector, options);
  }

  /** Clicks the component `selector` matches (waiting for it), or the current cursor position. */
  async click(selector, options = {}) {
    if (selector === undefined || selector === null) {
      const { button = 'left', count = 1 } = options;
      this.native.click(buttonNumber(button), count);
      return;
    }
    await this.locator(selector).click(options);
  }

  /** Moves the cursor to an anchor of the matched component (or of the window), plus an offset. */
  async moveTo(selector, { anchor = 'center', dx = 0, dy = 0 } = {}) {
    const point = [anchorNumber(anchor), dx, dy];
    const options = { xy: [point] };
    if (selector) options.finder = encode('Request.Finder', finderMessage(selector));
    const bytes = await callNative(this.native, 'moveMouse', options);
    const { x, y } = decode('StateChange', bytes).mouse;
    return { x, y };
  }

  /** Types `text` into the window's focused component, in its keyboard layout; resolves once typed. */
  async type(text) {
    if (typeof text !== 'string') throw new TypeError('type() takes a string');
    await callNative(this.native, 'sendText', text);
  }

  /** Presses and releases a key combination: "Enter", "Control+A", "Shift+Tab", "VK_F5". */
  async press(keys) {
    const { key, modifiers } = parseKeys(keys);
    if (this.native.pressKey(key, modifiers) === false) throw new DriverError(`the driver refused the key ${keys}`);
  }

  async scroll(amount, { horizontal = false } = {}) {
    this.native.scrollMouse(amount, horizontal);
  }

  async bringToFront() {
    this.native.bringToFront();
  }

  /**
   * Waits until `selector` matches ("attached", the default), matches
   * nothing ("detached"), or stops matching after having matched
   * ("removed"). Resolves with the first match's node id and its box on the
   * screen (null for the other states); rejects with a TimeoutError naming
   * the selector.
   */
  waitFor(selector, { state = 'attached', timeout = DEFAULT_TIMEOUT, hasText } = {}) {
    const types = { attached: 'LOCATION_FOUND', detached: 'LOCATION_NOT_FOUND', removed: 'LOCATION_REMOVED' };
    const type = types[state];
    if (!type) return Promise.reject(new TypeError(`state is "attached", "detached" or "removed", not ${JSON.stringify(state)}`));
    let finder;
    try {
      finder = finderMessage(selector, hasText);
    } catch (error) {
      return Promise.reject(error);
    }
    return this.channel.waitGuard({ type, argument: encodeBytes('Request.Finder', finder) }, timeout,
      () => this.timeoutError(selector, state, timeout, hasText));
  }

  /** Waits until the window's tree has not changed for `quiet` ms. */
  waitForStable({ quiet = 500, timeout = DEFAULT_TIMEOUT } = {}) {
    return this.channel.waitGuard({ type: 'TREE_STOPS_CHANGING', argument: Buffer.from(String(quiet)) }, timeout,
      () => new TimeoutError(`the tree of ${this.describe()} did not stay unchanged for ${quiet} ms within ${timeout} ms`))
      .then(() => undefined);
  }

  async timeoutError(selector, state, timeout, hasText) {
    const what = `${describeSelector(selector, hasText)} to be ${state}`;
    let detail = '';
    if (state === 'attached') {
      const near = await nearestCandidates(this, selector).catch(() => []);
      detail = near.length
        ? `; nearest candidates:\n${near.map((n) => `  ${n}`).join('\n')}`
        : '; nothing in the tree resembles it';
    } else {
      const ids = await this.findAll(selector, { limit: 3 }).catch(() => []);
      if (ids.length) detail = `; still there: ${ids.join(', ')}`;
    }
    return new TimeoutError(`timed out after ${timeout} ms waiting for ${what} in ${this.describe()}${detail}`);
  }

  describe() {
    return `${JSON.stringify(this.title)} (${this.id})`;
  }

  on(event, listener) {
    checkEvent(event);
    this.channel.emitter.on(event, listener);
    this.channel.listen(event);
    return this;
  }

  off(event, listener) {
    this.channel.emitter.off(event, listener);
    this.channel.unlisten(event);
    return this;
  }

  once(event, listener) {
    const wrapper = (value) => {
      this.off(event, wrapper);
      listener(value);
    };
    return this.on(event, wrapper);
  }

  /** The window's changes as an async iterator; `break` ends the subscription. */
  events(types = ['treeUpdate']) {
    const list = Array.isArray(types) ? types : [types];
    list.forEach(checkEvent);
    const queue = [];
    const waiters = [];
    const push = (event) => {
      const waiter = waiters.shift();
      if (waiter) waiter({ value: event, done: false });
      else queue.push(event);
    };
    for (const type of list) this.on(type, push);
    const stop = () => {
      for (const type of list) this.off(type, push);
      for (const waiter of waiters.splice(0)) waiter({ value: undefined, done: true });
    };
    let stopped = false;
    return {
      [Symbol.asyncIterator]() { return this; },
      next: () => {
        if (queue.length) return Promise.resolve({ value: queue.shift(), done: false });
        if (stopped) return Promise.resolve({ value: undefined, done: true });
        return new Promise((resolve) => waiters.push(resolve));
      },
      return: () => {
        stopped = true;
        stop();
        return Promise.resolve({ value: undefined, done: true });
      },
    };
  }
}

function checkEvent(event) {
  if (!NATIVE_EVENTS[event]) {
    throw new TypeError(`unknown event ${JSON.stringify(event)}; events: ${Object.keys(NATIVE_EVENTS).join(', ')}`);
  }
}

function buttonNumber(button) {
  const n = typeof button === 'number' ? button : BUTTONS[button];
  if (n === undefined) throw new TypeError('button is "left", "right" or "middle"');
  return n;
}

function anchorNumber(anchor) {
  const n = typeof anchor === 'number' ? anchor : ANCHORS[anchor];
  if (n === undefined) throw new TypeError(`anchor is one of ${Object.keys(ANCHORS).join(', ')}`);
  return n;
}

function describeSelector(selector, hasText) {
  const text = typeof selector === 'string' ? selector : formatSelector(selector);
  return `locator(${JSON.stringify(text)}${hasText !== undefined ? `, { hasText: ${hasText instanceof RegExp ? hasText : JSON.stringify(hasText)} }` : ''})`;
}

// Components that come closest to the last step of `selector`: same name,
// same attribute keys, similar values. For messages only.
async function nearestCandidates(app, selector, limit = 3) {
  const message = selectorMessage(selector);
  const last = message.token[message.token.length - 1];
  if (!last) return [];
  const tree = await app.tree();
  const scored = [];
  for (const node of tree.walk()) {
    if (node.kind !== 'component') continue;
    let score = 0;
    if (last.name && node.name === last.name) score += 3;
    else if (last.name && similar(node.name, last.name)) score += 1;
    for (const test of last.attributes) {
      const source = test.isDerivedAttribute ? node.derived : node.attributes;
      const value = source[test.attribute];
      if (value === undefined) continue;
      score += 1;
      if (test.attributeValue && similar(String(value), test.attributeValue)) score += 2;
    }
    if (score > 0) scored.push({ node, score });
  }
  scored.sort((a, b) => b.score - a.score);
  return scored.slice(0, limit).map(({ node }) => {
    const keys = new Set(last.attributes.map((t) => t.attribute).concat(['name']));
    const shown = [...keys].filter((k) => node.attributes[k] !== undefined)
      .map((k) => `[${k}=${JSON.stringify(node.attributes[k])}]`).join('');
    return `${node.name || '*'}${shown}  ${node.id}`;
  });
}

function similar(a, b) {
  const x = a.toLowerCase();
  const y = b.toLowerCase();
  if (!x || !y) return false;
  if (x.includes(y) || y.includes(x)) return true;
  return editDistance(x, y) <= Math.max(1, Math.floor(Math.min(x.length, y.length) / 3));
}

function editDistance(a, b) {
  if (Math.abs(a.length - b.length) > 10) return Infinity;
  let previous = Array.from({ length: b.length + 1 }, (_, i) => i);
  for (let i = 1; i <= a.length; i += 1) {
    const current = [i];
    for (let j = 1; j <= b.length; j += 1) {
      current[j] = Math.min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
    }
    previous = current;
  }
  return previous[b.length];
}

/** A selector in an application, resolved anew and waited for at each action. */
class Locator {
  constructor(app, selector, { hasText, strict = true, timeout = DEFAULT_TIMEOUT } = {}) {
    if (typeof selector !== 'string') throw new TypeError('a locator takes a selector string');
    parseSelector(selector); // syntax errors show at once, pointing at the column
    this.app = app;
    this.selector = selector;
    this.hasText = hasText;
    this.strict = strict;
    this.timeout = timeout;
  }

  /** A locator for `selector` inside this one's matches. */
  locator(selector, options = {}) {
    const inner = parseSelector(selector);
    const outer = parseSelector(this.selector);
    const joined = formatSelector({ token: outer.token.concat(inner.token) });
    return new Locator(this.app, joined, { strict: this.strict, timeout: this.timeout, ...options });
  }

  /** The same locator without strictness: actions take the first match. */
  first() {
    return new Locator(this.app, this.selector, { hasText: this.hasText, strict: false, timeout: this.timeout });
  }

  toString() {
    return describeSelector(this.selector, this.hasText);
  }

  /** Waits for the state (default "attached") within the timeout. */
  async waitFor({ state = 'attached', timeout = this.timeout } = {}) {
    await this.app.waitFor(this.selector, { state, timeout, hasText: this.hasText });
  }

  /** How many components match now (no waiting). */
  async count() {
    if (this.hasText === undefined) return (await this.app.findAll(this.selector)).length;
    return this.app.count(this.selector, { hasText: this.hasText });
  }

  // Waits for a match and answers the node id of the one match (of the
  // first, when not strict); more than one is an error when strict.
  async resolve(timeout = this.timeout) {
    const found = await this.app.waitFor(this.selector, { timeout, hasText: this.hasText });
    if (this.hasText !== undefined) {
      if (this.strict) {
        const count = await this.app.count(this.selector, { hasText: this.hasText });
        if (count > 1) throw this.strictError(count, [found.id]);
      }
      return found.id;
    }
    const ids = await this.app.findAll(this.selector, { limit: this.strict ? 4 : 1 });
    if (this.strict && ids.length > 1) {
      const count = ids.length < 4 ? ids.length : (await this.app.findAll(this.selector)).length;
      throw this.strictError(count, ids.slice(0, 3));
    }
    return ids[0] || found.id;
  }

  strictError(count, ids) {
    return new Error(`strict mode: ${this} matched ${count} components, the first:\n` +
      `${ids.map((id) => `  ${id}`).join('\n')}\n` +
      'Make the selector more precise (paste one of the ids), or use .first()');
  }

  /** Clicks the center (or `position`) of the match. */
  async click({ timeout = this.timeout, ...options } = {}) {
    await this.clickAt(await this.resolve(timeout), options);
  }

  async clickAt(id, { button = 'left', count = 1, position = 'center' } = {}) {
    const buttonNo = buttonNumber(button);
    try {
      await this.app.moveTo(id, typeof position === 'object' ? { anchor: 'topLeft', dx: position.x, dy: position.y } : { anchor: position });
    } catch (error) {
      throw new Error(`${this}: ${error.message}`);
    }
    this.app.native.click(buttonNo, count);
  }

  async dblclick(options = {}) {
    await this.click({ ...options, count: 2 });
  }

  // Clicks the match and, when it can take the keyboard focus, waits until
  // the tree shows that it has it: an application may still route keys to
  // the component focused before the click for a moment after it.
  async focus({ timeout = this.timeout, ...options } = {}) {
    const id = await this.resolve(timeout);
    await this.clickAt(id, options);
    const [message] = await this.app.extractMessages(id);
    const node = message && treeFromMessage(message, id);
    if (!node || node.attributes.isKeyboardFocusable !== 'true') return;
    await this.app.waitFor(`${id}[hasKeyboardFocus="true"]`, { timeout }).catch((error) => {
      if (!(error instanceof TimeoutError)) throw error;
      throw new TimeoutError(`${this}: clicked ${id}, but it did not take the keyboard focus within ${timeout} ms`);
    });
  }

  /** Clicks the match, selects what it holds, and types `text` over it. */
  async fill(text, options = {}) {
    if (typeof text !== 'string') throw new TypeError('fill() takes a string');
    await this.focus(options);
    await this.app.press('Control+A');
    if (text === '') await this.app.press('Delete');
    else await this.app.type(text);
  }

  /** Types `text` after clicking the match, leaving what it holds. */
  async type(text, options = {}) {
    if (typeof text !== 'string') throw new TypeError('type() takes a string');
    await this.focus(options);
    await this.app.type(text);
  }

  async press(keys, options = {}) {
    parseKeys(keys);
    await this.focus(options);
    await this.app.press(keys);
  }

  /** The match's subtree, with node ids. */
  async node({ timeout = this.timeout } = {}) {
    const id = await this.resolve(timeout);
    const [message] = await this.app.extractMessages(id);
    if (!message) throw new Error(`${this}: the match ${id} went away`);
    return treeFromMessage(message, id);
  }

  /** The match's text (TreeNode.text): text children, else the text attribute, else the name. */
  async text({ timeout = this.timeout } = {}) {
    return (await this.node({ timeout })).text;
  }

  /** The match's attribute `key`, or null. */
  async attribute(key, { timeout = this.timeout } = {}) {
    const value = (await this.node({ timeout })).attributes[key];
    return value === undefined ? null : value;
  }

  /** The match's box, relative to the window's top-left corner. */
  async box({ timeout = this.timeout } = {}) {
    return (await this.node({ timeout })).box;
  }

  /** A PNG of the match. */
  async image({ timeout = this.timeout } = {}) {
    const id = await this.resolve(timeout);
    const [hit] = await this.app.extract(id);
    if (!hit) throw new Error(`${this}: the match ${id} went away`);
    return hit.image;
  }

  /** The text OCR reads in the match. */
  async ocr(options = {}) {
    const id = await this.resolve(options.timeout);
    return this.app.ocr(id, options);
  }
}

/** The desktop's applications, ascending by id. */
async function applications() {
  return native.getApplications().map((bytes) => new Application(applicationInfo(bytes)));
}

function matches(value, expected) {
  if (expected === undefined) return true;
  if (expected instanceof RegExp) {
    expected.lastIndex = 0; // a /g or /y pattern would otherwise go on from its last match
    return expected.test(value);
  }
  return value === expected;
}

/**
 * The one application whose title, name (process) and id match, waiting up
 * to `timeout` ms for it to appear. A string is a title.
 */
async function application(query, { timeout = DEFAULT_TIMEOUT, interval = 100 } = {}) {
  const q = typeof query === 'string' || query instanceof RegExp ? { title: query } : (query || {});
  const wanted = JSON.stringify(q, (k, v) => (v instanceof RegExp ? String(v) : v));
  const deadline = Date.now() + timeout;
  for (;;) {
    const infos = native.getApplications().map(applicationInfo);
    const hits = infos.filter((a) => matches(a.title, q.title) && matches(a.name, q.name) &&
      (q.id === undefined || a.id === Number(q.id)));
    if (hits.length === 1) return new Application(hits[0]);
    if (hits.length > 1) {
      throw new Error(`application(${wanted}) matches ${hits.length} applications: ` +
        `${hits.slice(0, 5).map((a) => `${JSON.stringify(a.title)} (${a.id})`).join(', ')}`);
    }
    if (Date.now() >= deadline) {
      const open = infos.map((a) => `${JSON.stringify(a.title)} (${a.id}, ${a.name || '-'})`).join(', ');
      throw new TimeoutError(`timed out after ${timeout} ms waiting for application(${wanted}); open: ${open || 'none'}`);
    }
    // The application list has no change event to wait on.
    // eslint-disable-next-line no-await-in-loop
    await new Promise((resolve) => setTimeout(resolve, Math.min(interval, Math.max(1, deadline - Date.now()))));
  }
}

module.exports = {
  applications,
  application,
  Application,
  Locator,
  parseSelector,
  formatSelector,
  parseKeys,
  SelectorSyntaxError,
  TimeoutError,
  DriverError,
  native,
};
