'use strict';
// Shared by the tests of Win32Application on the sim: a small form window
// whose pixels and elements a test changes, finders and guards as bytes,
// state changes decoded, and waiting for callbacks with a bounded timeout.
const { messageType, encodePng } = require('./helpers');

const FORM = 0x10;

// A form at `rect` (left, top, right, bottom) with an edit and two buttons;
// `patch` paints a square of the picture so that its pixels differ.
function formWindow({ handle = FORM, rect = [100, 100, 400, 300], okName = 'OK',
  cancelName = 'Cancel', patch = null, title = 'Form' } = {}) {
  const [left, top, right, bottom] = rect;
  const width = right - left;
  const height = bottom - top;
  const png = encodePng(width, height, (x, y) => {
    if (patch && x >= patch[0] && x < patch[0] + 10 && y >= patch[1] && y < patch[1] + 10) {
      return [200, 30, 30, 255];
    }
    return y < 20 ? [30, 60, 140, 255] : [236, 236, 236, 255];
  });
  return {
    handle, title, processId: 100 + handle, rect,
    processPath: `\\Device\\HarddiskVolume2\\form${handle}.exe`,
    image: { png: png.toString('base64') },
    element: {
      controlType: 'window', name: title, rect: [left, top, width, height],
      children: [
        { controlType: 'edit', name: 'User', rect: [left + 10, top + 30, 200, 20] },
        { controlType: 'button', name: okName, rect: [left + 10, top + 60, 80, 24] },
        { controlType: 'button', name: cancelName, rect: [left + 100, top + 60, 80, 24] },
      ],
    },
  };
}

function scene(...windows) {
  return { processId: 1, windows };
}

// A Request.Finder whose component selector is a descendant chain of
// tokens: [name, { attribute: value }] pairs or plain names.
function finderMessage(...tokens) {
  const SelectorToken = messageType('Request.SelectorToken');
  return {
    componentSelector: {
      token: tokens.map((t) => {
        const [name, attributes = {}] = Array.isArray(t) ? t : [t];
        return SelectorToken.fromObject({
          name,
          attributes: Object.entries(attributes).map(([attribute, attributeValue]) => ({
            attribute, attributeMatchRule: 1, attributeValue,
          })),
        });
      }),
    },
  };
}

function toArrayBuffer(bytes) {
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
}

function encode(typeName, object) {
  const type = messageType(typeName);
  return toArrayBuffer(type.encode(type.fromObject(object)).finish());
}

const finderBytes = (...tokens) => encode('Request.Finder', finderMessage(...tokens));

function findBytes(scope, element, after) {
  return encode('Request.Find', {
    scope: scope ? finderMessage(...scope) : undefined,
    elementSelector: element ? finderMessage(...element).componentSelector : undefined,
    afterSelector: after ? finderMessage(...after).componentSelector : undefined,
  });
}

const GuardType = { FOUND: 0, NOT_FOUND: 1, REMOVED: 2, STOPS_CHANGING: 3 };

// guards: [{ type, id, choiceId, finder: [tokens] | threshold: 'text' }]
function guardsBytes(guards) {
  const Finder = messageType('Request.Finder');
  return encode('Request.Guards', {
    guard: guards.map((g) => ({
      type: g.type,
      id: g.id,
      choiceId: g.choiceId || 0,
      argument: [{
        argument: g.type === GuardType.STOPS_CHANGING
          ? Buffer.from(g.threshold)
          : Finder.encode(Finder.fromObject(finderMessage(...g.finder))).finish(),
      }],
    })),
  });
}

function decode(typeName, bytes) {
  const type = messageType(typeName);
  return type.toObject(type.decode(bytes), { defaults: true, longs: Number, bytes: Buffer });
}
const decodeStateChange = (bytes) => decode('StateChange', bytes);
const decodeResponse = (bytes) => decode('Response', bytes);

// A promise with a bound: rejects after `ms` with `what` in its message.
function within(ms, what, executor) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms);
    executor((value) => { clearTimeout(timer); resolve(value); }, reject);
  });
}

// callback(error, result) as a promise of [error, result].
function call(method, ...args) {
  return within(10000, 'a callback', (resolve) => method(...args, (error, result) => resolve([error, result])));
}

// Collects the decoded events of one application's listeners and waits for
// them: next(type) resolves with the first event of that type not taken yet.
class EventLog {
  constructor(app, names) {
    this.events = [];
    this.waiters = [];
    for (const name of names) {
      app.addEventListener(name, (error, buffer) => {
        this.events.push({ name, error, message: decodeStateChange(buffer) });
        this.wake();
      });
    }
  }

  wake() {
    for (const waiter of this.waiters.splice(0)) waiter();
  }

  take(predicate) {
    const index = this.events.findIndex(predicate);
    return index < 0 ? undefined : this.events.splice(index, 1)[0];
  }

  next(name, ms = 10000) {
    return within(ms, `a ${name} event`, (resolve) => {
      const attempt = () => {
        const event = this.take((e) => e.name === name);
        if (event) resolve(event);
        else this.waiters.push(attempt);
      };
      attempt();
    });
  }

  // Events of `name` not taken yet.
  count(name) {
    return this.events.filter((e) => e.name === name).length;
  }
}

// Resolves once the update loop has finished a pass for `app` that started
// after this call, and every event of that pass was delivered: the second
// forced request is answered by a later pass, which starts after the first
// pass asked for its events' delivery; that delivery runs at the latest in
// the poll phase that runs the second answer, so before the next check
// phase (setImmediate).
async function settle(app) {
  await call(app.getTree.bind(app));
  await call(app.getTree.bind(app));
  await new Promise((resolve) => setImmediate(resolve));
}

function walks(handle) {
  return box().sim.stats().walks[handle] || 0;
}

let boxModule;
function box() {
  if (!boxModule) boxModule = require('./helpers').loadBox();
  return boxModule;
}

/**
 * A guard callback (addGuards) that keeps its reports, decoded:
 * `callback.reports` holds those not yet taken, `callback.next(ms)` waits for
 * the next one.
 */
function reporter() {
  const reports = [];
  const waiters = [];
  const callback = (error, buffer) => {
    reports.push({ error, response: decodeResponse(buffer) });
    for (const wake of waiters.splice(0)) wake();
  };
  callback.reports = reports;
  callback.next = (ms = 10000) => within(ms, 'a guard report', (resolve) => {
    const attempt = () => {
      if (reports.length) resolve(reports.shift());
      else waiters.push(attempt);
    };
    attempt();
  });
  return callback;
}

module.exports = {
  FORM, formWindow, scene, finderBytes, findBytes, guardsBytes, GuardType,
  decodeStateChange, decodeResponse, within, call, EventLog, settle, walks,
  toArrayBuffer, reporter,
};
