// Loads the check addon in Node for Windows and writes what it saw to the
// file named by the second argument (standard output may be a pipe, which
// Node for Windows cannot write to under Wine).
'use strict';
const fs = require('node:fs');
const assert = require('node:assert');

const [addonPath, outPath] = process.argv.slice(2);
const lines = [];
try {
  const addon = require(addonPath);
  const versions = addon.versions();
  assert.ok(versions.napi >= 8, `N-API version ${versions.napi}`);
  assert.strictEqual(versions.uv, process.versions.uv);
  lines.push(`platform ${process.platform}, N-API ${versions.napi}, uv ${versions.uv}`);
  const timeout = setTimeout(() => {
    fs.writeFileSync(outPath, lines.concat('no wake-up within 20 s').join('\n'));
    process.exit(1);
  }, 20000);
  addon.ping((from) => {
    clearTimeout(timeout);
    assert.strictEqual(from, 'worker thread');
    lines.push(`woken from the ${from}`);
    fs.writeFileSync(outPath, lines.join('\n') + '\n');
  });
} catch (e) {
  fs.writeFileSync(outPath, lines.concat(String(e.stack)).join('\n') + '\n');
  process.exitCode = 1;
}
