'use strict';
// A short soak (soak.js): mixed calls from several async chains under scene
// reloads for BOX_SOAK_SECONDS (default 60, the first half a warm-up). Every
// callback comes exactly once, the resident set stays flat after the
// warm-up, and no handle or thread is left behind.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const SECONDS = Number(process.env.BOX_SOAK_SECONDS || 60);
const WARMUP = Math.floor(SECONDS / 2);

test('a soak of mixed calls keeps every callback, the memory and the handles', (t) => {
  const result = spawnSync(process.execPath,
    [path.join(__dirname, 'soak.js'), String(SECONDS), String(WARMUP)], {
      env: { ...process.env, BOX_LOG_LEVEL: '0' }, encoding: 'utf8',
      timeout: (SECONDS + 120) * 1000,
    });
  assert.strictEqual(result.signal, null, `ended by ${result.signal}\n${result.stderr.slice(-4000)}`);
  assert.strictEqual(result.status, 0, result.stderr.slice(-4000));
  const lines = result.stdout.trim().split('\n');
  const stats = JSON.parse(lines[lines.length - 1]);
  t.diagnostic(`soak ${JSON.stringify(stats)}`);
  assert.ok(stats.issued > 200, `only ${stats.issued} calls`);
  assert.strictEqual(stats.missing, 0, `callbacks that never came: ${stats.missingLabels}`);
  assert.strictEqual(stats.duplicates, 0);
  assert.strictEqual(stats.completed, stats.issued);
  // Flat: what a soak of this length can tell from the collector's swings.
  // Under AddressSanitizer freed memory is held in quarantine, so the
  // resident set says nothing there.
  const sanitized = /libasan/.test(process.env.LD_PRELOAD || '');
  assert.ok(sanitized || stats.rssSlopeMbPerMinute < 25,
    `resident set grows ${stats.rssSlopeMbPerMinute.toFixed(1)} MB a minute`);
  assert.ok(stats.handlesAfter <= stats.handlesBefore + 2,
    `handles ${stats.handlesBefore} -> ${stats.handlesAfter}`);
  assert.ok(stats.threadsAfter <= stats.threadsBefore + 2,
    `threads ${stats.threadsBefore} -> ${stats.threadsAfter}`);
});
