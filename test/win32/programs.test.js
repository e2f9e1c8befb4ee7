'use strict';
// The conformance suite's Windows programs on their own, under Wine without
// the driver: the test application sees the user's program's clicks and
// keys and reports them, and the user's program shares the clipboard as a
// Windows program (CRLF line ends). The suite's fixture stands on these.
const test = require('node:test');
const assert = require('node:assert');
const {
  missing, startApp, User, centre,
} = require('./programs');

const options = { skip: missing() };
const user = new User();
let started;

test.before(async () => {
  if (!options.skip) started = await startApp(`Programs ${process.pid}`);
});

test.after(async () => {
  if (started) await started.stop();
});

test('the application reports its window and widgets on the screen', options, () => {
  const { ready } = started;
  assert.strictEqual(ready.pid, started.child.pid);
  // A client area of 420 x 220 at (200, 150) holds the widgets where the
  // sim's model has them.
  const [x, y, w, h] = ready.window;
  assert.ok(x < 200 && y < 150 && w > 420 && h > 220, JSON.stringify(ready.window));
  assert.deepStrictEqual(ready.widgets, {
    label: [216, 166, 388, 24],
    button: [216, 202, 388, 34],
    entry: [216, 248, 388, 34],
    check: [216, 294, 388, 24],
  });
});

test('the user\'s clicks press the button and toggle the check box', options, async () => {
  const { widgets } = started.ready;
  for (const count of [1, 2]) {
    await user.move(...centre(widgets.button));
    await user.click();
    const clicked = await started.reports.next((r) => r.event === 'clicked', 10000, 'a press');
    assert.deepStrictEqual(clicked, { event: 'clicked', count, label: widgets.label });
  }
  for (const active of [true, false]) {
    await user.move(...centre(widgets.check));
    await user.click();
    assert.deepStrictEqual(await started.reports.next((r) => r.event === 'toggled', 10000, 'a toggle'),
      { event: 'toggled', active });
  }
});

test('the user\'s keys reach the edit box, Ctrl+A and Delete empty it', options, async () => {
  await user.move(...centre(started.ready.widgets.entry));
  await user.click();
  const SHIFT = 0x10;
  const CONTROL = 0x11;
  await user.keys([SHIFT, 0x48]);  // H
  await user.keys([0x49]);  // i
  await started.reports.next((r) => r.event === 'entry' && r.text === 'Hi', 10000, 'the entry "Hi"');
  await user.keys([CONTROL, 0x41]);
  await user.keys([0x2e]);  // Delete
  await started.reports.next((r) => r.event === 'entry' && r.text === '', 10000, 'the entry emptied');
});

test('another program shares the clipboard with CRLF line ends', options, async () => {
  const cases = [
    // [text written, text read back]
    ['one line: Grüße ✓', 'one line: Grüße ✓'],
    ['two\nlines', 'two\r\nlines'],
    ['', ''],
  ];
  for (const [text, read] of cases) {
    await user.writeClipboard(text);
    assert.strictEqual(await user.readClipboard(), read, JSON.stringify(text));
  }
});
