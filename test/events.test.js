'use strict';
// Events of the update loop through the JS surface: the first pass, minimal
// tree updates, moves, suspension, listener replacement, closed windows and
// tree-mode changes; and that a listening script still ends by itself.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const { root, loadBox, decodePng, messageType } = require('./helpers');
const {
  formWindow, scene, EventLog, settle, walks, call, toArrayBuffer,
} = require('./app_helpers');

const box = loadBox();

// Every test gets a window of its own, so that no state, listener or guard
// of an earlier test reaches it.
let FORM = 0x1000;
const form = (options = {}) => formWindow({ handle: FORM, ...options });

let app;
let logs = [];
function listen(names) {
  const log = new EventLog(app, names);
  logs.push(log);
  return log;
}

test.beforeEach(() => {
  FORM += 1;
  box.sim.load(scene(form()));
  app = box.getApplication(FORM);
  logs = [];
});

test.afterEach(() => {
  app.removeAllEventListeners();
});

function box0(node) {
  return node.component.derivedAttributes.boundingBox;
}

test('the first pass sends the whole picture and the whole tree', async () => {
  const log = listen(['newImage', 'treeUpdate']);
  const image = await log.next('newImage');
  assert.strictEqual(image.error, '');
  assert.strictEqual(image.message.type, messageType('StateChange').Type.IMAGE);
  assert.strictEqual(image.message.applicationId, FORM);
  const png = decodePng(image.message.image.pngImage);
  assert.deepStrictEqual([png.width, png.height], [300, 200]);

  const tree = await log.next('treeUpdate');
  assert.deepStrictEqual(tree.message.treeUpdate.location, []);
  const whole = tree.message.treeUpdate.updatedTree;
  // Relative to the tree's bounds: the window's corner is (0, 0).
  assert.strictEqual(box0(whole).x, 0);
  assert.strictEqual(box0(whole).y, 0);
  assert.deepStrictEqual(whole.component.children.map((c) => c.component.name),
    ['edit', 'button', 'button']);
  assert.strictEqual(box0(whole.component.children[1]).x, 10);
});

test('one changed leaf sends one treeUpdate at its location', async () => {
  const log = listen(['treeUpdate']);
  await log.next('treeUpdate');
  box.sim.load(scene(form({ okName: 'Save', patch: [20, 70] })));
  const update = await log.next('treeUpdate');
  assert.deepStrictEqual(update.message.treeUpdate.location, [1]);
  const attributes = update.message.treeUpdate.updatedTree.component.attributes;
  assert.strictEqual(attributes.find((a) => a.key === 'name').value, 'Save');
  await settle(app);
  assert.strictEqual(log.count('treeUpdate'), 0);
});

test('two changed siblings send two updates in child order', async () => {
  const log = listen(['treeUpdate']);
  await log.next('treeUpdate');
  box.sim.load(scene(form({ okName: 'Yes', cancelName: 'No', patch: [20, 70] })));
  assert.deepStrictEqual((await log.next('treeUpdate')).message.treeUpdate.location, [1]);
  assert.deepStrictEqual((await log.next('treeUpdate')).message.treeUpdate.location, [2]);
});

test('a moved window sends one whole-tree update, and no image event', async () => {
  const log = listen(['treeUpdate', 'imageUpdate', 'newImage']);
  await log.next('treeUpdate');
  await log.next('newImage');
  box.sim.load(scene(form({ rect: [130, 90, 430, 290] })));
  const update = await log.next('treeUpdate');
  assert.deepStrictEqual(update.message.treeUpdate.location, []);
  await settle(app);
  assert.strictEqual(log.count('treeUpdate'), 0);
  assert.strictEqual(log.count('imageUpdate') + log.count('newImage'), 0);
  // A component found now is where the window is now.
  const [, buffer] = await call(app.getTree.bind(app));
  assert.ok(buffer.length > 0);
});

test('an unchanged window sends nothing and is not walked again', async () => {
  const log = listen(['treeUpdate', 'imageUpdate']);
  await log.next('treeUpdate');
  await settle(app);
  const before = walks(FORM);
  await settle(app);
  await settle(app);
  assert.strictEqual(walks(FORM), before);
  assert.strictEqual(log.count('treeUpdate') + log.count('imageUpdate'), 0);
});

test('changed pixels send the changed region only', async () => {
  const log = listen(['imageUpdate']);
  await settle(app);
  box.sim.load(scene(form({ patch: [40, 50] })));
  const update = await log.next('imageUpdate');
  const { imageUpdate } = update.message;
  assert.deepStrictEqual([imageUpdate.boundingBox.x, imageUpdate.boundingBox.y], [40, 50]);
  const png = decodePng(imageUpdate.image);
  assert.deepStrictEqual([png.width, png.height], [10, 10]);
  assert.strictEqual(png.pixel(0, 0), 0xffc81e1e);
});

// A window whose state held a picture but no tree (an image listener came
// first) waited for a pixel change before it ever sent a tree.
test('a tree listener added after an image listener gets the tree at once', async () => {
  const log = listen(['newImage']);
  await log.next('newImage');
  const trees = listen(['treeUpdate']);
  const update = await trees.next('treeUpdate');
  assert.deepStrictEqual(update.message.treeUpdate.location, []);
});

test('a suspended window gets images but no trees; resume rebuilds once', async () => {
  const log = listen(['treeUpdate', 'imageUpdate']);
  await log.next('treeUpdate');
  app.suspendTreeUpdates();
  box.sim.load(scene(form({ okName: 'Later', patch: [20, 70] })));
  await log.next('imageUpdate');
  await settle(app);
  assert.strictEqual(log.count('treeUpdate'), 0);
  const before = walks(FORM);

  app.resumeTreeUpdates();
  const update = await log.next('treeUpdate');
  assert.deepStrictEqual(update.message.treeUpdate.location, [1]);
  await settle(app);
  assert.strictEqual(walks(FORM), before + 1);
  assert.strictEqual(log.count('treeUpdate'), 0);
});

test('a second listener of the same name replaces the first', async () => {
  let first = 0;
  app.addEventListener('treeUpdate', () => { first += 1; });
  const log = listen(['treeUpdate']);
  await log.next('treeUpdate');
  await settle(app);
  assert.strictEqual(first, 0);
});

test('removeEventListener stops one kind of event', async () => {
  const log = listen(['treeUpdate', 'imageUpdate']);
  await log.next('treeUpdate');
  app.removeEventListener('treeUpdate');
  box.sim.load(scene(form({ okName: 'Save', patch: [20, 70] })));
  await log.next('imageUpdate');
  await settle(app);
  assert.strictEqual(log.count('treeUpdate'), 0);
});

test('a closed window loses its listeners and its state', async () => {
  const log = listen(['treeUpdate']);
  await log.next('treeUpdate');
  box.sim.load(scene());
  const [error] = await call(app.getTree.bind(app));  // the pass that notices
  assert.strictEqual(error, 'No tree found');
  box.sim.load(scene(form({ title: 'Reborn' })));
  await settle(app);
  assert.strictEqual(log.count('treeUpdate'), 0);
});

test('changing the tree modes sends the picture and the whole tree again', async () => {
  const log = listen(['newImage', 'treeUpdate']);
  await log.next('newImage');
  await log.next('treeUpdate');
  const Request = messageType('Request');
  box.addTreeModes(toArrayBuffer(Request.encode(Request.create()).finish()));
  await log.next('newImage');
  assert.deepStrictEqual((await log.next('treeUpdate')).message.treeUpdate.location, []);
  box.clearTreeModes();
  await log.next('newImage');
  await log.next('treeUpdate');
});

test('listener errors and bad arguments', () => {
  assert.throws(() => app.addEventListener('treeUpdate'), TypeError);
  assert.throws(() => app.addEventListener('treeUpdate', 5), TypeError);
  assert.throws(() => app.addEventListener.call({}, 'treeUpdate', () => {}), TypeError);
  app.removeEventListener('never added');  // harmless
});

test('a script that listens to a window ends by itself and stops the loop', () => {
  const script = `
    const box = require(${JSON.stringify(root)});
    const { formWindow, scene, FORM } = require(${JSON.stringify(`${__dirname}/app_helpers`)});
    box.sim.load(scene(formWindow()));
    const app = box.getApplication(FORM);
    const timer = setTimeout(() => { console.log('no event'); }, 10000);
    app.addEventListener('treeUpdate', () => { clearTimeout(timer); console.log('event'); });`;
  const result = spawnSync(process.execPath, ['-e', script], {
    cwd: root, env: { ...process.env, BOX_LOG_LEVEL: '5' }, encoding: 'utf8', timeout: 30000,
  });
  assert.strictEqual(result.error, undefined, 'the process did not end in time');
  assert.strictEqual(result.status, 0, result.stderr);
  assert.strictEqual(result.stdout.trim(), 'event');
  assert.match(result.stderr, /StopEventLoop/);
});
