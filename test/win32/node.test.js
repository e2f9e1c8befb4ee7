'use strict';
// Node.js for Windows under Wine, as scripts/win32-node-run.sh starts it:
// the platform it reports, and child processes whose output comes back
// through pipes (the Windows fixtures start programs and read their reports
// this way; only node's own output to a Linux pipe fails).
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');

test('node.exe runs as Windows x64 with N-API', () => {
  assert.deepStrictEqual([process.platform, process.arch], ['win32', 'x64']);
  assert.ok(Number(process.versions.napi) >= 8, process.versions.napi);
});

test('a child process\'s output comes back through a pipe', () => {
  const cases = [
    // [script, what the parent reads]
    ['process.stdout.write("one\\ntwo")', 'one\ntwo'],
    ['process.stdout.write(String(process.platform))', 'win32'],
    ['process.stdout.write("Grüße ✓")', 'Grüße ✓'],
  ];
  for (const [script, read] of cases) {
    assert.strictEqual(execFileSync(process.execPath, ['-e', script], { encoding: 'utf8' }), read, script);
  }
});
