'use strict';
// The promise layer's reading by OCR on the real desktop: the text of a
// located component, and of the first match of a selector.
const test = require('node:test');
const assert = require('node:assert');
const { hasDisplay, startApp } = require('./x11_helpers');

const TITLE = 'Box OCR App';

test('OCR reads a located button and the first label', { skip: !hasDisplay && 'no X display' }, async (t) => {
  const gtk = await startApp(TITLE);
  t.after(() => gtk.stop());
  const { application } = require('../../js/promises');
  const app = await application({ title: TITLE }, { timeout: 10000 });
  assert.strictEqual(await app.locator('button[name="Press me"]').ocr({ timeout: 10000 }), 'Press me');
  assert.strictEqual(await app.ocr('text', { fontSize: 'medium' }), 'Not pressed yet');
});
