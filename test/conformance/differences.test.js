'use strict';
// The difference table the suite reads and the one platform/README.md shows
// readers name the same rows, each with a reason.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { differences } = require('./differences');

test('the README\'s difference table has the rows of differences.js', () => {
  const readme = fs.readFileSync(path.join(__dirname, '..', '..', 'platform', 'README.md'), 'utf8');
  const section = readme.split('## Where the backends differ')[1];
  assert.ok(section, 'platform/README.md has no "Where the backends differ" section');
  const rows = [...section.matchAll(/^\| `(\w+)` \|/gm)].map((m) => m[1]);
  assert.deepStrictEqual(rows, differences.map((d) => d.name));
  for (const row of differences) {
    assert.ok(row.reason && row.what && 'default' in row.values, row.name);
  }
});
