'use strict';
// The driver on the real X desktop (BOX_PLATFORM=x11), driving the GTK test
// application (test/x11/app.py) and gtk3-widget-factory through the JS
// surface. Run inside scripts/x11-session.sh; skipped without a DISPLAY.
const test = require('node:test');
const { execFile, spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');
const { promisify } = require('node:util');
const assert = require('node:assert');
const {
  hasDisplay, loadBox, messageType, startApp, findApplication, user, within,
} = require('./x11_helpers');
const { finderBytes, call, decodeStateChange, EventLog } = require('../app_helpers');

const options = { skip: !hasDisplay && 'no X display (run in scripts/x11-session.sh)' };
const TITLE = `Box Test App ${process.pid}`;

let box;
let app;
let gtk;

test.before(async () => {
  if (!hasDisplay) return;
  box = loadBox();
  user('setxkbmap', 'us');
  gtk = await startApp(TITLE);
  const listed = await findApplication(box, TITLE);
  app = box.getApplication(listed.id);
});

test.after(() => {
  if (!hasDisplay) return;
  box.clearTriggers();
  gtk.stop();
  user('setxkbmap', 'us');
});

/** Depth-first components of a decoded tree: { name, attrs, box, children }. */
function components(tree, out = []) {
  if (!tree || !tree.component) return out;
  const c = tree.component;
  const attrs = Object.fromEntries(c.attributes.map((a) => [a.key, a.value]));
  out.push({ name: c.name, attrs, box: c.derivedAttributes && c.derivedAttributes.boundingBox });
  for (const child of c.children) components(child, out);
  return out;
}

async function tree() {
  const [error, bytes] = await call(app.getTree.bind(app));
  assert.strictEqual(error, '');
  return components(decodeStateChange(bytes).tree);
}

/** Clicks the centre of the component the tokens find. */
async function clickOn(...tokens) {
  const [error] = await call(app.moveMouse.bind(app), { finder: finderBytes(...tokens), xy: [[4, 0, 0]] });
  assert.strictEqual(error, '');
  app.click(0, 1);
}

/** Puts the entry's text to `text` by typing, and waits for the app to report it. */
async function typeIntoEntry(text) {
  await clickOn('edit');
  app.pressKey('VK_END', 0);
  app.pressKey('v11 v41 v41,fu v11,fu', 0);  // Ctrl+A
  app.pressKey('VK_DELETE', 0);
  app.sendText(text);
  return gtk.reports.next((r) => r.event === 'entry' && r.text === text, 10000,
    `the entry to read ${JSON.stringify(text)}`);
}

test('the application is listed with its title, process and class', options, () => {
  const type = messageType('Response.Application');
  const mine = box.getApplications().map((b) => type.decode(b))
    .find((a) => a.attributes.some((x) => x.key === 'title' && x.value === TITLE));
  assert.ok(mine, 'listed');
  assert.strictEqual(app.title, TITLE);
  assert.strictEqual(Number(app.processId), gtk.child.pid);
  assert.match(app.processName, /python3/);
  assert.strictEqual(app.isMinimized, false);
  const png = app.getImage();
  assert.strictEqual(png.readUInt32BE(0), 0x89504e47);
  assert.ok(png.readUInt32BE(16) >= 420, `width ${png.readUInt32BE(16)}`);
});

test('the tree holds the window\'s widgets, read through AT-SPI', options, async () => {
  const nodes = await tree();
  // Named as on every backend; the AT-SPI role is kept beside.
  const button = nodes.find((n) => n.name === 'button' && n.attrs.name === 'Press me');
  assert.ok(button, JSON.stringify(nodes.map((n) => [n.name, n.attrs.name])));
  assert.strictEqual(button.attrs.role, 'push button');
  assert.ok(nodes.some((n) => n.name === 'edit' && n.attrs.role === 'text'));
  assert.ok(nodes.some((n) => n.name === 'text' && n.attrs.role === 'label'));
  assert.ok(nodes.some((n) => n.name === 'check_box' && n.attrs.name === 'Remember me'));
  assert.strictEqual(nodes[0].name, 'window');
  assert.strictEqual(nodes[0].attrs.role, 'frame');
});

test('a click on a found button presses it, and the tree follows', options, async () => {
  const events = new EventLog(app, ['treeUpdate']);
  await clickOn(['button', { name: 'Press me' }]);
  const clicked = await gtk.reports.next((r) => r.event === 'clicked', 10000, 'the click');
  assert.strictEqual(clicked.count, 1);
  await events.next('treeUpdate', 10000);
  const nodes = await tree();
  assert.ok(nodes.some((n) => n.name === 'text' && n.attrs.name === 'Pressed 1 times'),
    JSON.stringify(nodes.map((n) => [n.name, n.attrs.name])));
  app.removeAllEventListeners();
});

test('typing in the US layout reaches the entry, and reads back from the tree', options, async () => {
  await typeIntoEntry('Hello, World! 1+1=2 (ok) ~`|');
  const entry = (await tree()).find((n) => n.name === 'edit');
  assert.strictEqual(entry.attrs.text, 'Hello, World! 1+1=2 (ok) ~`|');
});

test('with the user\'s Caps Lock on, text is typed as written and Caps Lock stays on', options, async () => {
  app.pressKey('VK_CAPITAL', 0);  // the user's Caps Lock, on
  try {
    await typeIntoEntry('Hello World');
  } finally {
    app.pressKey('VK_CAPITAL', 0);
  }
  // That last press turned Caps Lock off only if typing left it on: a plain
  // A key now types a small a.
  app.pressKey('VK_A', 0);
  await gtk.reports.next((r) => r.event === 'entry' && r.text === 'Hello Worlda', 10000,
    'a small a after the text');
});

test('typing in the German layout uses its dead keys and AltGr', options, async () => {
  user('setxkbmap', 'de');
  try {
    // ê and ô need the dead circumflex, é the dead acute, @ and € AltGr;
    // z and y trade places with the US layout; ✓ is in no layout.
    await typeIntoEntry('zy ê é ô @ € ß Ä ✓');
  } finally {
    user('setxkbmap', 'us');
  }
});

test('the clipboard is shared with another program', options, async () => {
  box.setClipboard('from box: Grüße ✓');
  // Asynchronously: the driver answers the request from its message pump,
  // which runs on this thread.
  const { stdout } = await promisify(execFile)('xclip', ['-o', '-selection', 'clipboard'],
    { encoding: 'utf8', timeout: 10000 });
  assert.strictEqual(stdout, 'from box: Grüße ✓');
  // xclip owns the selection until it has served one request.
  const xclip = spawn('xclip', ['-i', '-selection', 'clipboard', '-quiet', '-loops', '1'],
    { stdio: ['pipe', 'ignore', 'ignore'] });
  const done = new Promise((resolve) => xclip.on('exit', resolve));
  xclip.stdin.end('from xclip: ñ');
  let read;
  const deadline = Date.now() + 10000;
  while (Date.now() < deadline) {
    read = box.getClipboard();
    if (read && read.value === 'from xclip: ñ') break;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  assert.deepStrictEqual(read, { value: 'from xclip: ñ', type: 'text' });
  await within(10000, 'xclip to end', (resolve) => done.then(resolve));
});

const Trigger = () => messageType('Request.Trigger');
const MOUSE_CLICK = 1;
const HOT_KEY = 2;

function hotKeyTrigger(keycode, modifiers) {
  const type = Trigger();
  return type.encode(type.fromObject({
    type: HOT_KEY,
    options: [{ name: 'keycode', optionString: keycode }, { name: 'modifiers', optionString: modifiers }],
  })).finish();
}

test('a hot key pressed by the user calls its trigger', options, async () => {
  // Modifier bits: 1 Shift, 2 Alt, 4 Ctrl.
  const fired = new Promise((resolve) => box.addTrigger(hotKeyTrigger('VK_F7', '5'), resolve));
  user('xdotool', 'key', 'ctrl+shift+F7');
  await within(10000, 'the hot key', (resolve) => fired.then(resolve));
  box.clearTriggers();
});

// What broke: the driver's own click of an earlier test, noted as injected
// and never seen again, made the user's press here count as injected too.
test('a blocking click trigger catches the user\'s click and keeps it from the button',
  options, async () => {
  const Request = messageType('Request.Trigger');
  const token = (name, attributes) => ({ name, attributes: Object.entries(attributes)
    .map(([attribute, attributeValue]) => ({ attribute, attributeMatchRule: 1, attributeValue })) });
  const bytes = Request.encode(Request.fromObject({
    type: MOUSE_CLICK,
    options: [
      { name: 'finder', optionFinder: {
        applicationSelector: { token: [token('', { title: TITLE })] },
        componentSelector: { token: [token('button', { name: 'Press me' })] } } },
      { name: 'block_click', optionString: 'true' },
    ],
  })).finish();
  // The pointer over the button (tree boxes are relative to the window).
  const [moveError] = await call(app.moveMouse.bind(app),
    { finder: finderBytes(['button', { name: 'Press me' }]), xy: [[4, 0, 0]] });
  assert.strictEqual(moveError, '');
  const fired = new Promise((resolve) => box.addTrigger(bytes, (...ids) => resolve(ids)));
  gtk.reports.clear();
  user('xdotool', 'click', '1');
  const [applicationId, componentId] = await within(10000, 'the click trigger', (resolve) => fired.then(resolve));
  assert.strictEqual(applicationId, app.id);
  assert.match(componentId, /^:root/);
  box.clearTriggers();
  // The held click was swallowed: the next click is the button's next press.
  const label = (await tree()).find((n) => n.name === 'text').attrs.name;
  const before = Number((/Pressed (\d+) times/.exec(label) || [0, 0])[1]);
  user('xdotool', 'click', '1');
  const clicked = await gtk.reports.next((r) => r.event === 'clicked', 10000, 'the free click');
  assert.strictEqual(clicked.count, before + 1);
});

// What broke: a tree was rebuilt only when the window's pixels changed, so a
// button the application renamed without a visible change kept its old name.
test('a name the application changes without a pixel changing is in the next getTree',
  options, async () => {
  await tree();
  gtk.send('rename Renamed unseen');
  await gtk.reports.next((r) => r.event === 'renamed', 10000, 'the rename');
  try {
    const nodes = await tree();
    assert.ok(nodes.some((n) => n.name === 'button' && n.attrs.name === 'Renamed unseen'),
      JSON.stringify(nodes.map((n) => [n.name, n.attrs.name])));
  } finally {
    gtk.send('rename Press me');
    await gtk.reports.next((r) => r.event === 'renamed', 10000, 'the name back');
  }
});

/** The resident memory of a process, in kB. */
function residentKb(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
}

// What broke: a spreadsheet's sheet reports 2,147,483,647 children; getTree
// asked for all of them, never completed, and the application grew past
// 2.5 GB.
test('getTree of a window whose table reports 2^31 - 1 children completes at once',
  options, async () => {
  const title = `Huge Table ${process.pid}`;
  const script = path.join(__dirname, '..', '..', 'platform', 'x11', 'atspi', 'testdata',
    'huge_table_app.py');
  const child = spawn('/usr/bin/python3', [script, title], { stdio: ['pipe', 'pipe', 'inherit'] });
  try {
    const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();
    const ready = JSON.parse((await within(15000, 'the huge table to start',
      (resolve) => lines.next().then(resolve))).value);
    const listed = await findApplication(box, title);
    const huge = box.getApplication(listed.id);
    const before = residentKb(ready.pid);
    const [error, bytes] = await within(2000, 'getTree of the huge table',
      (resolve) => call(huge.getTree.bind(huge)).then(resolve));
    assert.strictEqual(error, '');
    const nodes = components(decodeStateChange(bytes).tree);
    const cells = nodes.filter((n) => n.name === 'item');
    assert.ok(nodes.some((n) => n.name === 'table' && n.attrs.name === 'Sheet1'));
    // The cells the window shows, no more.
    child.stdin.write('shown\n');
    const shown = JSON.parse((await within(10000, 'the shown cells',
      (resolve) => lines.next().then(resolve))).value);
    assert.strictEqual(cells.length, shown.cells);
    assert.deepStrictEqual([cells[0].attrs.name, cells[cells.length - 1].attrs.name],
      [shown.first, shown.last]);
    assert.ok(residentKb(ready.pid) - before < 20 * 1024,
      `the application grew from ${before} kB to ${residentKb(ready.pid)} kB`);
    child.stdin.write('stats\n');
    const stats = JSON.parse((await within(10000, 'the stats',
      (resolve) => lines.next().then(resolve))).value);
    assert.strictEqual(stats.getChildren, 0, 'the table was asked for every child');
  } finally {
    child.kill();
  }
});
