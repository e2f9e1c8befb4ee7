'use strict';
// Where the backends differ in what the conformance suite checks: one row a
// difference, with its reason. A row gives the value every backend has
// (`default`) and the backends that differ from it. A behaviour without a
// row is the same everywhere. platform/README.md carries the same table.

const differences = [
  {
    name: 'clipboardLineEnd',
    what: 'the line end another program reads after setClipboard("a\\nb")',
    values: { default: '\r\n', x11: '\n' },
    reason: 'Windows programs expect CRLF on the clipboard, X programs the text as given',
  },
  {
    name: 'accessibleTree',
    what: 'a window\'s tree holds its widgets (find, extract, guards, tree updates and click '
      + 'triggers on a widget stand on it)',
    values: { default: true, win32: false },
    reason: 'Wine 8 cannot create UI Automation\'s client (CUIAutomation), so under Wine the win32 '
      + 'walk finds no widgets; the walk\'s adapters and tree logic are tested against COM '
      + 'fakes in C++, and the suite points at widgets where the application says they are',
  },
];

module.exports = { differences };
