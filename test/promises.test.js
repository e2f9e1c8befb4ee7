'use strict';
// The promise layer on the simulated desktop, against a fake of the GTK test
// application: applications, trees whose node ids paste back as selectors,
// locators that wait through guards, strictness and timeout messages that
// name the selector, events, keys, and the inspector.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { loadBox, decodePng } = require('./helpers');
const { within } = require('./app_helpers');
const simApp = require('./sim_app');

const box = loadBox();
const layer = require('../js/promises');
const fake = simApp.start(box);

const open = () => layer.application({ title: simApp.TITLE });

test('application() finds a window by title, name or id, and waits within its bound', async () => {
  const byTitle = await open();
  assert.strictEqual(byTitle.id, simApp.HANDLE);
  assert.strictEqual((await layer.application({ title: /^Box Test/ })).id, simApp.HANDLE);
  assert.strictEqual((await layer.application({ id: simApp.HANDLE })).title, simApp.TITLE);
  const listed = await layer.applications();
  assert.deepStrictEqual(listed.map((a) => a.title), [simApp.TITLE]);
  assert.strictEqual(listed[0].native, byTitle.native, 'one addon object per window');

  await assert.rejects(layer.application({ title: 'Nope' }, { timeout: 50 }), (error) => {
    assert.ok(error instanceof layer.TimeoutError);
    assert.match(error.message, /application\(\{"title":"Nope"\}\)/);
    assert.match(error.message, /open: "Box Test App" \(16384, /);
    return true;
  });
});

test('a printed tree carries node ids that the driver accepts back as selectors', async () => {
  const app = await open();
  const tree = await app.tree();
  const text = tree.toString();
  assert.match(text, /^window name="Box Test App" \(0,0 420x220\) {2}:root$/m);
  assert.match(text, /^ {2}button name="Press me" \(16,48 388x34\) {2}:root>button:nth-child\(2\)$/m);
  const components = [...tree.walk()].filter((n) => n.kind === 'component');
  assert.ok(components.length >= 5, text);
  for (const node of components) {
    assert.strictEqual(await app.find(node.id), node.id, `find(${node.id})`);
  }
  assert.deepStrictEqual(await app.findAll('[name$="me"]'), [':root>button:nth-child(2)', ':root>check_box:nth-child(4)']);
  assert.strictEqual(await app.find('[name="Absent"]'), null);
  assert.strictEqual(await app.count('[name$="me"]'), 2);
});

test('a locator click waits for its target and lands on its centre; waitFor sees the change', async () => {
  const app = await open();
  const before = fake.state.presses;
  await app.locator('button[name="Press me"]').click();
  const label = app.locator(`[name="Pressed ${before + 1} times"]`);
  await label.waitFor({ timeout: 10000 });
  assert.strictEqual(fake.state.presses, before + 1);
  assert.strictEqual(await label.text(), `Pressed ${before + 1} times`);
  assert.deepStrictEqual(await app.locator('button').box(), { x: 16, y: 48, width: 388, height: 34 });
  const picture = decodePng(await app.locator('button').image());
  assert.deepStrictEqual([picture.width, picture.height], [388, 34]);
});

test('fill waits for the entry to take the focus, selects what it holds and types over it', async () => {
  const app = await open();
  const entry = app.locator('edit');
  await entry.fill('first');
  await entry.fill('Hello 42');
  await app.waitFor('edit[text="Hello 42"]', { timeout: 10000 });
  assert.strictEqual(fake.state.entry, 'Hello 42');
  assert.strictEqual(await entry.text(), 'Hello 42');
  // The fake's button can take the focus but never does: typing waits for
  // the focus, and says so when it does not come.
  await assert.rejects(app.locator('button').type('x', { timeout: 200 }),
    /^TimeoutError: locator\("button"\): clicked :root>button:nth-child\(2\), but it did not take the keyboard focus within 200 ms$/);
  assert.strictEqual(fake.state.entry, 'Hello 42');
});

test('two waits on one window are both answered, each by its own guard', async () => {
  const app = await open();
  const n = fake.state.presses;
  const appears = app.waitFor(`[name="Pressed ${n + 1} times"]`, { timeout: 10000 });
  const goes = app.waitFor(`[name="${n ? `Pressed ${n} times` : 'Not pressed yet'}"]`, { state: 'detached', timeout: 10000 });
  await app.locator('[name="Press me"]').click();
  const [found, gone] = await Promise.all([appears, goes]);
  assert.strictEqual(found.id, ':root>text:nth-child(1)');
  assert.deepStrictEqual(found.screenBox, { x: 216, y: 166, width: 388, height: 20 });
  assert.deepStrictEqual(gone, { id: null, screenBox: null });
});

test('a quiet window satisfies waitForStable; a threshold the driver refuses fails that wait alone', async () => {
  const app = await open();
  const pending = app.waitFor('[name="Never there"]', { timeout: 2000 }).catch((error) => error);
  await app.waitForStable({ quiet: 50, timeout: 10000 });
  await assert.rejects(app.waitForStable({ quiet: 'soon' }), /invalid stoi argument/);
  // The wait installed before still stands beside new ones.
  assert.strictEqual((await app.waitFor('button', { timeout: 10000 })).id, ':root>button:nth-child(2)');
  assert.strictEqual(await Promise.race([pending, Promise.resolve('pending')]), 'pending');
  assert.strictEqual(app.channel.pending.size, 1);
});

test('strict mode: more than one match fails, naming the selector, the count and the first matches', async () => {
  const app = await open();
  const before = fake.state.presses;
  await assert.rejects(app.locator('[name$="me"]').click(), (error) => {
    assert.match(error.message, /^strict mode: locator\("\[name\$=\\"me\\"\]"\) matched 2 components/);
    assert.match(error.message, /:root>button:nth-child\(2\)\n {2}:root>check_box:nth-child\(4\)/);
    return true;
  });
  await app.locator('[name$="me"]').first().click();
  await app.waitFor(`[name="Pressed ${before + 1} times"]`, { timeout: 10000 });
});

test('a wait that runs out names the selector and the nearest candidates', async () => {
  const app = await open();
  await assert.rejects(app.locator('button[name="Pres me"]').click({ timeout: 200 }), (error) => {
    assert.ok(error instanceof layer.TimeoutError);
    assert.match(error.message, /^timed out after 200 ms waiting for locator\("button\[name=\\"Pres me\\"\]"\) to be attached in "Box Test App" \(16384\)/);
    assert.match(error.message, /nearest candidates:\n {2}button\[name="Press me"\] {2}:root>button:nth-child\(2\)/);
    return true;
  });
  await assert.rejects(app.waitFor('button', { state: 'detached', timeout: 100 }),
    /waiting for locator\("button"\) to be detached .*; still there: :root>button:nth-child\(2\)/);
  // The guards given up on are gone: a later wait is answered.
  assert.strictEqual((await app.waitFor('button', { timeout: 10000 })).id, ':root>button:nth-child(2)');
});

test('malformed selectors fail at once with the column; bad arguments are TypeErrors', async () => {
  const app = await open();
  await assert.rejects(app.ocr('button', { fontSize: 'huge' }), TypeError);
  await assert.rejects(app.ocr('[name="Absent"]'), (error) => error instanceof layer.DriverError &&
    error.message === 'extractOcr: Extract Text From Image could not find component in the application.');
  assert.throws(() => app.locator('button[name="OK"'), (error) => error instanceof layer.SelectorSyntaxError && error.column === 17);
  await assert.rejects(app.waitFor('a]'), layer.SelectorSyntaxError);
  await assert.rejects(app.waitFor('a', { state: 'visible' }), TypeError);
  await assert.rejects(app.press('Control+Entr'), /unknown key "Entr" in "Control\+Entr"/);
  assert.throws(() => app.on('click', () => {}), /unknown event "click"/);
});

test('key combinations become the driver key name and modifier bits', async () => {
  const cases = [
    ['Enter', 'VK_RETURN', 0], ['a', 'VK_A', 0], ['Control+A', 'VK_A', 4], ['Ctrl+Shift+t', 'VK_T', 5],
    ['Alt+F4', 'VK_F4', 2], ['Meta+ArrowLeft', 'VK_LEFT', 8], ['Shift++', 'VK_OEM_PLUS', 1],
    ['Shift', 'VK_LSHIFT', 0], ['VK_NUMPAD7', 'VK_NUMPAD7', 0], ['Control+.', 'VK_OEM_PERIOD', 4],
  ];
  for (const [keys, key, modifiers] of cases) assert.deepStrictEqual(layer.parseKeys(keys), { key, modifiers }, keys);
  for (const bad of ['', 'Hyper+A', 'Enterr']) assert.throws(() => layer.parseKeys(bad), TypeError, bad);

  const app = await open();
  box.sim.clearInput();
  await app.press('Control+A');
  const keys = box.sim.state().input.filter((r) => r.type === 'key').map((r) => [r.vk, (r.flags & 2) ? 'up' : 'down']);
  assert.deepStrictEqual(keys, [[0x11, 'down'], [0x41, 'down'], [0x41, 'up'], [0x11, 'up']]);
});

test('events arrive as an async iterator and through listeners', async () => {
  const app = await open();
  const heard = [];
  const listener = (e) => heard.push(e);
  app.on('treeUpdate', listener);
  const changes = app.events('treeUpdate');
  const n = fake.state.presses;
  await app.locator('[name="Press me"]').click();
  const labelled = await within(10000, 'a tree update with the label', async (resolve) => {
    for await (const change of changes) {
      const node = change.tree.find((x) => x.attributes.name === `Pressed ${n + 1} times`);
      if (node) {
        resolve(change);
        break;
      }
    }
  });
  assert.strictEqual(labelled.type, 'treeUpdate');
  assert.ok(heard.length >= 1);
  app.off('treeUpdate', listener);
  assert.deepStrictEqual(await changes.next(), { value: undefined, done: true });
});

test('the inspector lists, prints trees, outlines matches and watches', async () => {
  const { main } = require('../bin/box');
  const run = async (...args) => {
    const lines = [];
    await main(args, (line) => lines.push(line));
    return lines.join('\n');
  };
  assert.match(await run('inspect'), /16384 {2}python3 {10}"Box Test App"/);
  assert.match(await run('inspect', 'tree', 'test app'), /^ {2}button name="Press me" .* {2}:root>button:nth-child\(2\)$/m);

  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'box-inspect-'));
  const file = path.join(dir, 'hits.png');
  const found = await run('inspect', 'find', String(simApp.HANDLE), 'button', '--out', file);
  assert.match(found, /^1 match of button in "Box Test App" \(16384\)\n {2}button name="Press me" \(16,48 388x34\) {2}:root>button:nth-child\(2\)/);
  const picture = decodePng(fs.readFileSync(file));
  assert.deepStrictEqual([picture.width, picture.height], [420, 220]);
  assert.strictEqual(picture.pixel(16, 48), 0xffff00a0, 'the outline at the match\'s corner');
  assert.strictEqual(picture.pixel(100, 60) === 0xffff00a0, false, 'not inside it');
  await assert.rejects(run('inspect', 'tree', 'Nope', '--timeout', '0'), /no applications match "Nope"/);
  await assert.rejects(run('inspect', 'find', 'Box', 'a]'), /at column 2/);

  const n = fake.state.presses;
  const lines = [];
  const stop = new AbortController();
  const watching = main(['inspect', 'watch', 'Box Test App'], (line) => {
    lines.push(line);
    if (line.includes(`Pressed ${n + 1} times`)) stop.abort();
  }, { signal: stop.signal });
  await layer.application(simApp.TITLE).then((app) => app.locator('[name="Press me"]').click());
  await within(10000, 'the watch to print the new label', (resolve) => watching.then(resolve))
    .finally(() => stop.abort());
  assert.match(lines.join('\n'), new RegExp(`treeUpdate[^]*Pressed ${n + 1} times`));
});

test('hasText picks components by their whole text; a string is matched literally', async () => {
  const texts = ['Hello there', 'Bye (1)', 'axb'];
  fake.addWindows({
    handle: 0x5000, title: 'Notes', processId: 77, rect: [700, 100, 900, 200], image: { fill: '#eeeeee' },
    element: {
      controlType: 'window', name: 'Notes', rect: [700, 100, 200, 100],
      children: texts.map((text, i) => ({ controlType: 'text', name: `t${i}`, text, rect: [710, 110 + 25 * i, 180, 20] })),
    },
  });
  const notes = await layer.application('Notes');
  assert.strictEqual(await notes.locator('text', { hasText: 'Bye (1)' }).text(), 'Bye (1)');
  assert.strictEqual(await notes.locator('text', { hasText: /Hello.*/ }).attribute('name'), 't0');
  assert.strictEqual(await notes.count('text', { hasText: 'Hello' }), 0, 'the whole text, not a part');
  assert.strictEqual(await notes.count('text', { hasText: 'a.b' }), 0, 'a string is no pattern');
  assert.strictEqual(await notes.count('text', { hasText: /a.b/ }), 1);
  await assert.rejects(notes.locator('text', { hasText: /.*/ }).click(),
    /^Error: strict mode: locator\("text", \{ hasText: \/\.\*\/ \}\) matched 3 components, the first:\n {2}:root>text:nth-child\(1\)/);
  await assert.rejects(notes.locator('text', { hasText: 'Nope' }).waitFor({ timeout: 100 }),
    /waiting for locator\("text", \{ hasText: "Nope" \}\) to be attached/);
});
