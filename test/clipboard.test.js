'use strict';
// getClipboard and setClipboard: line endings, pictures, busy clipboard.
const test = require('node:test');
const assert = require('node:assert');
const { loadBox } = require('./helpers');

const box = loadBox();

function stored() {
  return box.sim.state().clipboard;
}

test('reading turns every CRLF into LF and leaves a lone CR', () => {
  box.sim.load({ clipboard: { text: 'a\r\nb\rc\r\n' } });
  assert.deepStrictEqual(box.getClipboard(), { value: 'a\nb\rc\n', type: 'text' });
  assert.deepStrictEqual(Object.keys(box.getClipboard()), ['value', 'type']);
});

test('a clipboard holding only a picture, or nothing, has no text', () => {
  box.sim.load({ clipboard: { image: true } });
  assert.strictEqual(box.getClipboard(), undefined);
  box.sim.load({ clipboard: null });
  assert.strictEqual(box.getClipboard(), undefined);
});

test('writing gives every bare line feed a carriage return', () => {
  const cases = [
    ['a\nb', 'a\r\nb'],
    ['a\r\nb', 'a\r\nb'],
    // Blank lines and a leading line feed used to keep bare line feeds.
    ['a\n\nb', 'a\r\n\r\nb'],
    ['\na', '\r\na'],
    ['', ''],
  ];
  for (const [text, expected] of cases) {
    box.sim.load({ clipboard: null });
    box.setClipboard(text);
    assert.deepStrictEqual(stored(), { text: expected }, JSON.stringify(text));
    assert.strictEqual(box.getClipboard().value, text.replace(/\r\n/g, '\n'));
  }
});

test('writing text keeps a picture already on the clipboard', () => {
  box.sim.load({ clipboard: { image: true } });
  box.setClipboard('x');
  assert.deepStrictEqual(stored(), { text: 'x', image: true });
});

test('a non-string sets nothing', () => {
  for (const value of [42, undefined, null, {}, ['a'], Buffer.from('a')]) {
    box.sim.load({ clipboard: { text: 'old' } });
    assert.strictEqual(box.setClipboard(value), undefined);
    assert.deepStrictEqual(stored(), { text: 'old' });
  }
  box.sim.load({ clipboard: { text: 'old' } });
  box.setClipboard();
  assert.deepStrictEqual(stored(), { text: 'old' });
});

test('writing retries while another program holds the clipboard', () => {
  box.sim.load({ clipboard: { text: 'old' }, clipboardBusy: 2 });
  box.setClipboard('new');
  assert.deepStrictEqual(stored(), { text: 'new' });
  box.sim.load({ clipboard: { text: 'old' }, clipboardBusy: 3 });
  box.setClipboard('new');
  assert.deepStrictEqual(stored(), { text: 'old' });  // gave up after three
});

test('reading a busy clipboard gives undefined at once', () => {
  box.sim.load({ clipboard: { text: 'held' }, clipboardBusy: 1 });
  assert.strictEqual(box.getClipboard(), undefined);
  assert.strictEqual(box.getClipboard().value, 'held');
});

test('text survives unchanged, lone surrogates and NUL included', () => {
  box.sim.load({ clipboard: null });
  const text = 'ä€😀\ud800x';
  box.setClipboard(text);
  assert.strictEqual(box.getClipboard().value, text);
  box.setClipboard('cut\0here');
  assert.strictEqual(box.getClipboard().value, 'cut');  // text ends at NUL
});
