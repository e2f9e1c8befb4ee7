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
];

module.exports = { differences };
