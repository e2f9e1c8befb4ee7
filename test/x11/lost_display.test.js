'use strict';
// Regression: a lost X server ended the Node process (Xlib's default I/O
// error handling exits). A child Node process loads the addon on an Xvfb of
// its own; the test kills that server under it.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const readline = require('node:readline');
const { spawn, execFileSync } = require('node:child_process');
const { within } = require('./x11_helpers');

const hasXvfb = (() => {
  try {
    execFileSync('sh', ['-c', 'command -v Xvfb'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
})();
const options = { skip: !hasXvfb && 'no Xvfb' };

// The child: loads the addon, answers each line on stdin with a JSON line.
const CHILD = `
  const readline = require('readline');
  const { loadBox } = require(${JSON.stringify(path.join(__dirname, '..', 'helpers'))});
  const box = loadBox();
  const attempt = (f) => { try { return { ok: true, value: f() }; } catch (e) { return { ok: false, error: e.message }; } };
  readline.createInterface({ input: process.stdin }).on('line', () => {
    const result = {
      applications: attempt(() => box.getApplications().length),
      clipboard: attempt(() => box.getClipboard()),
      cleared: attempt(() => box.clearTriggers()),
    };
    process.stdout.write(JSON.stringify(result) + '\\n');
  });
  process.stdout.write('{"ready": true}\\n');
`;

/** Starts an Xvfb of the test's own; resolves with it and its display. */
function startServer() {
  const server = spawn('Xvfb', ['-displayfd', '3', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  return within(10000, 'Xvfb to start', (resolve) => {
    let number = '';
    server.stdio[3].on('data', (chunk) => {
      number += chunk;
      if (number.includes('\n')) resolve({ server, display: `:${number.trim()}` });
    });
  });
}

test('a lost X server leaves the process alive and every later call says so', options, async () => {
  const { server, display } = await startServer();
  const child = spawn(process.execPath, ['-e', CHILD], {
    env: { ...process.env, DISPLAY: display, BOX_PLATFORM: 'x11' },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = [];
  const waiters = [];
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    lines.push(JSON.parse(line));
    for (const wake of waiters.splice(0)) wake();
  });
  const nextLine = (what) => within(10000, what, (resolve) => {
    const attempt = () => (lines.length ? resolve(lines.shift()) : waiters.push(attempt));
    attempt();
  });
  let exited = null;
  child.on('exit', (code, signal) => { exited = { code, signal }; });
  try {
    assert.deepStrictEqual(await nextLine('the child to load the addon'), { ready: true });
    child.stdin.write('\n');
    const before = await nextLine('the answers before');
    assert.strictEqual(before.applications.ok, true, JSON.stringify(before));

    const gone = new Promise((resolve) => server.on('exit', resolve));
    server.kill('SIGKILL');
    await within(10000, 'Xvfb to end', (resolve) => gone.then(resolve));
    child.stdin.write('\n');
    const after = await nextLine('the answers after the loss');
    assert.strictEqual(exited, null, 'the child ended');
    for (const call of ['applications', 'clipboard']) {
      assert.strictEqual(after[call].ok, false, `${call}: ${JSON.stringify(after[call])}`);
      assert.match(after[call].error, new RegExp(`display "${display}" is lost`));
    }
    // Letting go of what the script holds still works.
    assert.strictEqual(after.cleared.ok, true);
  } finally {
    child.kill();
    server.kill('SIGKILL');
  }
});
