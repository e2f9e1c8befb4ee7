'use strict';
// getImage and getIcon: application capture, placeholder, transparent
// corners, icons as PNG.
const test = require('node:test');
const assert = require('node:assert');
const { loadBox, encodePng, decodePng } = require('./helpers');

const box = loadBox();

const RED = 0xffff0000;
const BLUE = 0xff0000ff;
const TRANSPARENT_WHITE = 0x00ffffff;

function image(app) {
  return decodePng(app.getImage());
}

test('a minimized application gives the 50x20 opaque black placeholder', () => {
  box.sim.load({
    windows: [
      { handle: 1, title: 'Min', minimized: true, rect: [0, 0, 300, 200] },
      { handle: 2, title: 'Flat', rect: [10, 10, 300, 10] },
    ],
  });
  for (const handle of [1, 2]) {
    const picture = image(box.getApplication(handle));
    assert.strictEqual(picture.width, 50);
    assert.strictEqual(picture.height, 20);
    for (const [x, y] of [[0, 0], [49, 19], [25, 10]]) {
      assert.strictEqual(picture.pixel(x, y), 0xff000000);
    }
  }
  assert.deepStrictEqual(box.sim.stats().captures, {});  // no screen read
});

test('a lone window is captured as exactly its rectangle, nothing transparent', () => {
  box.sim.load({
    windows: [
      { handle: 1, title: 'Editor', processId: 7, rect: [10, 20, 110, 70],
        image: { fill: '#FF0000' } },
      { handle: 2, title: 'Other', processId: 8, rect: [0, 0, 400, 400],
        image: { fill: '#0000FF' } },
    ],
  });
  const picture = image(box.getApplication(1));
  assert.strictEqual(picture.width, 100);
  assert.strictEqual(picture.height, 50);
  for (let y = 0; y < 50; y += 7) {
    for (let x = 0; x < 100; x += 9) assert.strictEqual(picture.pixel(x, y), RED);
  }
  assert.deepStrictEqual(box.sim.stats().captures, { 1: 1 });
});

test('an overhanging menu leaves the two uncovered corners transparent white', () => {
  box.sim.load({
    windows: [
      { handle: 9, title: '', processId: 7, rect: [80, 40, 130, 90],
        image: { fill: '#0000FF' } },
      { handle: 1, title: 'Editor', processId: 7, rect: [0, 0, 100, 50],
        image: { fill: '#FF0000' } },
    ],
  });
  const picture = image(box.getApplication(1));
  assert.strictEqual(picture.width, 130);
  assert.strictEqual(picture.height, 90);
  assert.strictEqual(picture.pixel(0, 0), RED);
  assert.strictEqual(picture.pixel(90, 45), BLUE);
  assert.strictEqual(picture.pixel(129, 89), BLUE);
  assert.strictEqual(picture.pixel(129, 0), TRANSPARENT_WHITE);
  assert.strictEqual(picture.pixel(100, 39), TRANSPARENT_WHITE);
  assert.strictEqual(picture.pixel(0, 89), TRANSPARENT_WHITE);
  assert.strictEqual(picture.pixel(79, 50), TRANSPARENT_WHITE);
});

test('a scene picture is shown as given; the screen ends in black', () => {
  const png = encodePng(4, 3, (x, y) => [x * 60, y * 100, 7, 255]);
  box.sim.load({
    screen: [102, 101],
    windows: [{ handle: 1, title: 'P', rect: [100, 100, 104, 103],
      image: { png: png.toString('base64') } }],
  });
  const picture = image(box.getApplication(1));
  assert.strictEqual(picture.width, 4);
  assert.strictEqual(picture.pixel(1, 0), 0xff3c0007);
  assert.strictEqual(picture.pixel(2, 0), 0xff000000);  // off the screen
});

test('icons come back as PNG; a window without one gives an empty buffer', () => {
  const icon = encodePng(16, 16, (x, y) => [x * 16, y * 16, 128, 200]);
  box.sim.load({
    windows: [
      { handle: 1, title: 'With', icon: { png: icon.toString('base64') } },
      { handle: 2, title: 'Without' },
    ],
  });
  const decoded = decodePng(box.getApplication(1).getIcon());
  assert.strictEqual(decoded.width, 16);
  assert.strictEqual(decoded.pixel(3, 5), ((200 << 24) | (48 << 16) | (80 << 8) | 128) >>> 0);
  const empty = box.getApplication(2).getIcon();
  assert.ok(Buffer.isBuffer(empty));
  assert.strictEqual(empty.length, 0);
});

test('an application too large to capture gives an empty picture, not a crash', () => {
  box.sim.load({
    windows: [{ handle: 1, title: 'Huge', rect: [-2147483648, -2147483648, 2147483647, 2147483647] }],
  });
  assert.strictEqual(box.getApplication(1).getImage().length, 0);
});

test('an application object of a window that closed still answers', () => {
  box.sim.load({ windows: [{ handle: 1, title: 'A' }] });
  const app = box.getApplication(1);
  box.sim.load({ windows: [] });
  assert.strictEqual(image(app).width, 50);  // no window: the placeholder
  assert.strictEqual(app.getIcon().length, 0);
});
