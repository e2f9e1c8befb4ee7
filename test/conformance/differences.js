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
    name: 'blockInputHolds',
    what: 'when the user\'s input is held once blockInput() returned',
    values: { default: 'at once', x11: 'from the next pump' },
    reason: 'x11 grabs the keyboard and pointer from the pump on the main thread, so a Pause '
      + 'pressed before that pass reaches the focused window and the block stays',
  },
];

module.exports = { differences };
