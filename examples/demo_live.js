'use strict';
// The live part of the demo: a sign-in form whose component tree streams as
// events while it changes, a guard that waits for the welcome text, and
// typing into and clicking components found by selectors.
//
// The form is loaded on the simulated desktop, and the "application" answers
// the click on "Sign in" by showing its welcome page (a new scene).
const fs = require('fs');
const path = require('path');
const { contractType } = require('./contract');
const { encodePng } = require('./png');

const FORM = 0x4100;

function contract() {
  const type = contractType;
  return {
    StateChange: type('StateChange'),
    Response: type('Response'),
    Finder: type('Request.Finder'),
    Find: type('Request.Find'),
    Guards: type('Request.Guards'),
  };
}

// The sign-in form; `page` 'form' or 'welcome', `status` the status line.
function formScene(page, status) {
  const rect = [200, 150, 560, 390];
  const [left, top] = rect;
  const width = rect[2] - left;
  const height = rect[3] - top;
  const picture = encodePng(width, height, (x, y) => {
    if (y < 26) return [40, 70, 150, 255];
    if (page === 'welcome') return y < 120 ? [220, 240, 220, 255] : [250, 250, 250, 255];
    const field = x >= 120 && x < 330 && ((y >= 50 && y < 72) || (y >= 90 && y < 112));
    if (field) return [255, 255, 255, 255];
    if (x >= 120 && x < 220 && y >= 140 && y < 166) return [60, 120, 200, 255];
    if (status && y >= 190 && y < 205 && x >= 20 && x < 20 + status.length * 7) return [180, 40, 40, 255];
    return [240, 240, 240, 255];
  });
  const at = (x, y, w, h) => [left + x, top + y, w, h];
  const children = page === 'welcome'
    ? [{ controlType: 'text', name: 'Welcome, alice', rect: at(20, 50, 300, 40) }]
    : [
      { controlType: 'text', name: 'User', rect: at(20, 50, 90, 22) },
      { controlType: 'edit', name: 'User', automationId: 'user', rect: at(120, 50, 210, 22) },
      { controlType: 'text', name: 'Password', rect: at(20, 90, 90, 22) },
      { controlType: 'edit', name: 'Password', automationId: 'password', isPassword: true,
        rect: at(120, 90, 210, 22) },
      { controlType: 'button', name: 'Sign in', rect: at(120, 140, 100, 26) },
      { controlType: 'text', name: status || '', automationId: 'status', rect: at(20, 190, 320, 15) },
    ];
  return {
    processId: 1,
    foreground: FORM,
    cursor: [10, 10],
    windows: [{
      handle: FORM, title: 'Sign in - Portal', className: 'PortalWindow', processId: 7100,
      processPath: '\\Device\\HarddiskVolume2\\Program Files\\Portal\\portal.exe',
      rect, image: { png: picture.toString('base64') },
      element: { controlType: 'window', name: 'Sign in - Portal', rect: at(0, 0, width, height), children },
    }],
  };
}

function toArrayBuffer(bytes) {
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
}

// A finder for a descendant chain of [name, { attribute: value }] tokens.
function finderObject(...tokens) {
  return {
    componentSelector: {
      token: tokens.map(([name, attributes = {}]) => ({
        name,
        attributes: Object.entries(attributes).map(([attribute, attributeValue]) => ({
          attribute, attributeMatchRule: 1, attributeValue,
        })),
      })),
    },
  };
}

function attributes(node) {
  return Object.fromEntries((node.component ? node.component.attributes : []).map((a) => [a.key, a.value]));
}

function describe(node) {
  if (!node.component) return `text ${JSON.stringify(node.text && node.text.value)}`;
  const name = attributes(node).name;
  return `${node.component.name}${name ? ` "${name}"` : ''}`;
}

function countNodes(node) {
  const children = node.component ? node.component.children : [];
  return 1 + children.reduce((sum, child) => sum + countNodes(child), 0);
}

// callback(error, result) as a promise, bounded.
function call(method, ...args) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no callback in time')), 10000);
    method(...args, (error, result) => { clearTimeout(timer); resolve([error, result]); });
  });
}

// Prints the events of an application and lets the demo wait for them.
function streamEvents(app, types) {
  const waiting = [];
  const seen = [];
  const print = {
    newImage: (m) => `newImage     the whole picture, ${m.image.pngImage.length} bytes of PNG`,
    imageUpdate: (m) => {
      const b = m.imageUpdate.boundingBox || { x: 0, y: 0 };
      return `imageUpdate  a changed region at (${b.x}, ${b.y}), ${m.imageUpdate.image.length} bytes`;
    },
    treeUpdate: (m) => {
      const { location, updatedTree } = m.treeUpdate;
      return location.length === 0
        ? `treeUpdate   the whole tree, ${countNodes(updatedTree)} nodes`
        : `treeUpdate   at [${location.join(', ')}]: ${describe(updatedTree)}`;
    },
  };
  for (const name of ['newImage', 'imageUpdate', 'treeUpdate']) {
    app.addEventListener(name, (error, buffer) => {
      const message = types.StateChange.decode(buffer);
      console.log(`  ${print[name](message)}`);
      seen.push(name);
      for (const wake of waiting.splice(0)) wake();
    });
  }
  return {
    // Resolves when an event of `name` arrived since the last call.
    next(name, ms = 10000) {
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no ${name} in time`)), ms);
        const attempt = () => {
          const index = seen.indexOf(name);
          if (index >= 0) {
            seen.splice(0, index + 1);
            clearTimeout(timer);
            resolve();
          } else {
            waiting.push(attempt);
          }
        };
        attempt();
      });
    },
  };
}

async function runSim(box) {
  const types = contract();
  const encodeFinder = (...tokens) =>
    toArrayBuffer(types.Finder.encode(types.Finder.fromObject(finderObject(...tokens))).finish());

  console.log('\nLive trees: a sign-in form streams its changes');
  box.sim.load(formScene('form', ''));
  const app = box.getApplication(FORM);
  const events = streamEvents(app, types);
  await events.next('treeUpdate');

  console.log('  (the form shows an error in its status line)');
  box.sim.load(formScene('form', 'Unknown user'));
  await events.next('treeUpdate');

  console.log('\nGuard: wait until a text starting with "Welcome" is shown');
  const reported = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the guard was not reported in time')), 10000);
    const guards = types.Guards.fromObject({
      guard: [{
        type: 0, id: 1, choiceId: 1,
        argument: [{
          argument: types.Finder.encode(types.Finder.fromObject({
            componentSelector: { token: [{ name: 'text', attributes: [
              { attribute: 'name', attributeMatchRule: 2, attributeValue: 'Welcome' }] }] },
          })).finish(),
        }],
      }],
    });
    app.addGuards(toArrayBuffer(types.Guards.encode(guards).finish()), (error, buffer) => {
      clearTimeout(timer);
      resolve(types.Response.decode(buffer).guard);
    });
  });

  console.log('\nInput: type into and click components found by selectors');
  const find = types.Find.fromObject({
    scope: finderObject(['window']),
    elementSelector: finderObject(['edit', { automationId: 'user' }]).componentSelector,
  });
  const [findError, nodeId] = await call(app.find.bind(app), toArrayBuffer(types.Find.encode(find).finish()));
  console.log(`  find(edit#user) -> ${findError || nodeId}`);
  box.sim.clearInput();
  for (const [field, text] of [['user', 'alice'], ['password', 's3cret!']]) {
    const [error, buffer] = await call(app.moveMouse.bind(app),
      { finder: encodeFinder(['edit', { automationId: field }]), xy: [[4, 0, 0]] });
    const { mouse } = types.StateChange.decode(buffer);
    await call(app.click.bind(app), 0, 1);
    app.sendText(text);
    console.log(`  ${field.padEnd(8)} clicked at (${mouse.x}, ${mouse.y})${error ? ` (${error})` : ''}, ` +
      `typed ${field === 'password' ? '*'.repeat(text.length) : JSON.stringify(text)}`);
  }
  const [, signIn] = await call(app.moveMouse.bind(app),
    { finder: encodeFinder(['button', { name: 'Sign in' }]), xy: [[4, 0, 0]] });
  const { mouse } = types.StateChange.decode(signIn);
  await call(app.click.bind(app), 0, 1);
  const records = box.sim.state().input;
  const keys = records.filter((r) => r.type === 'key').length;
  const clicks = records.filter((r) => r.type === 'mouse' && (r.flags & 0x2)).length;
  console.log(`  "Sign in" clicked at (${mouse.x}, ${mouse.y}); the desktop received ${keys} key ` +
    `records and ${clicks} clicks`);

  console.log('  (the portal answers the click with its welcome page)');
  box.sim.load(formScene('welcome', ''));
  const guard = await reported;
  console.log(`  guard ${guard.id} reported: component ${guard.componentId} at ` +
    `(${guard.boundingBox.x}, ${guard.boundingBox.y}), ${guard.boundingBox.width} x ${guard.boundingBox.height}`);
  await events.next('treeUpdate');

  const [, extracted] = await call(app.extract.bind(app), encodeFinder(['text']));
  const result = types.StateChange.decode(extracted).extractResult;
  console.log(`\nextract(text): ${result.extracts.length} component(s), ` +
    `${result.extracts.map((e) => `${describe(e.node)} (${e.image.image.length} bytes of PNG)`).join(', ')}`);

  app.removeAllEventListeners();
  app.clearGuards();

  await readByOcr(box, encodeFinder);
}

// A notice whose text exists only as pixels (its component has no name): the
// driver reads it by OCR. The picture is a real screen crop of rendered text.
async function readByOcr(box, encodeFinder) {
  const NOTICE = 0x4101;
  const crop = fs.readFileSync(path.join(__dirname, '..', 'eval', 'ocr', 'crops', '0036.png'));
  const rect = [300, 300, 604, 333];
  box.sim.load({
    processId: 1,
    foreground: NOTICE,
    windows: [{
      handle: NOTICE, title: 'Notice', className: 'PortalNotice', processId: 7101,
      rect, image: { png: crop.toString('base64') },
      element: { controlType: 'window', name: 'Notice', rect: [300, 300, 304, 33], children: [
        { controlType: 'text', rect: [300, 300, 304, 33] }] },
    }],
  });
  const notice = box.getApplication(NOTICE);
  // Font size class 2, the two-colour mode, no threshold offset.
  const [error, text] = await call(notice.extractOcr.bind(notice), encodeFinder(['text']), 2, true, 0);
  console.log(`\nextractOcr(text) on a notice drawn as pixels: ${error ? `failed: ${error}` : JSON.stringify(text.toString('utf8'))}`);
}

async function runLiveDemo(box) {
  if (!box.sim) {
    console.log('\nLive trees: this part of the demo runs on the simulated desktop (BOX_PLATFORM=sim)');
    return;
  }
  await runSim(box);
}

module.exports = { runLiveDemo };
