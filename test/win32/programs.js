'use strict';
// The Windows programs of the conformance suite (programs/, cross-built into
// build/win32/programs/ by scripts/test-win32.sh), for Node.js for Windows:
// the test application, whose reports come through its standard output, and
// the user's hands, a second process that clicks, presses keys and uses the
// clipboard. BOX_WIN32_PROGRAMS names another folder of them.
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { Reports } = require('../conformance/reports');

const folder = process.env.BOX_WIN32_PROGRAMS
  || path.join(__dirname, '..', '..', 'build', 'win32', 'programs');
const APP = path.join(folder, 'conformance_app.exe');
const USER = path.join(folder, 'conformance_user.exe');
const PROGRAM = path.basename(APP);

/** Why the programs cannot run here, or false. */
function missing() {
  if (process.platform !== 'win32') return 'not on Windows (run by scripts/win32-node-run.sh)';
  const absent = [APP, USER].filter((file) => !fs.existsSync(file));
  return absent.length > 0 && `no ${absent.join(', ')} (built by scripts/test-win32.sh)`;
}

/**
 * Starts the test application titled `title`; resolves with `{ child,
 * reports, ready, stop() }` once it reported its window shown (`ready`,
 * the report). Bounded by `ms`.
 */
async function startApp(title, ms = 20000) {
  const child = spawn(APP, [title], { stdio: ['ignore', 'pipe', 'ignore'] });
  const reports = new Reports();
  let rest = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    const lines = (rest + chunk).split('\n');
    rest = lines.pop();
    for (const line of lines) if (line.trim()) reports.push(JSON.parse(line));
  });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const stop = () => {
    if (child.exitCode === null) child.kill();
    return exited;
  };
  try {
    const ready = await Promise.race([
      reports.next((r) => r.event === 'ready', ms, `${PROGRAM} to show "${title}"`),
      exited.then((code) => { throw new Error(`${PROGRAM} ended (${code}) before it was ready`); }),
    ]);
    return { child, reports, ready, stop };
  } catch (error) {
    stop();
    throw error;
  }
}

/** Runs the user's program with `args` (and `input`); resolves with its output. */
function runUser(args, input = '') {
  return new Promise((resolve, reject) => {
    const child = spawn(USER, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.setEncoding('utf8').on('data', (chunk) => { out += chunk; });
    child.stderr.setEncoding('utf8').on('data', (chunk) => { err += chunk; });
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve(out)
      : reject(new Error(`conformance_user ${args.join(' ')}: exit ${code} ${err}`))));
    child.stdin.end(input);
  });
}

/**
 * The user: each action a run of the user's program, one after the other in
 * the order asked (an action asked while another runs waits for it). The
 * caller's thread is not blocked: the driver's low-level hooks run on it,
 * and the system would pass the input on unhooked if it did not answer.
 */
class User {
  constructor() {
    this.queue = Promise.resolve();
  }

  act(args, input) {
    const done = this.queue.then(() => runUser(args, input));
    this.queue = done.catch(() => {});
    return done;
  }

  move(x, y) { return this.act(['move', String(Math.round(x)), String(Math.round(y))]); }

  click() { return this.act(['click']); }

  /** Presses the virtual keys `vks` (numbers) in order, releases them in reverse. */
  keys(vks) { return this.act(['keys', ...vks.map(String)]); }

  /** The clipboard's text as another program reads it (null when none). */
  async readClipboard() {
    return JSON.parse(await this.act(['read-clipboard'])).text;
  }

  /** Another program puts `text` on the clipboard, as Windows programs do (CRLF). */
  async writeClipboard(text) {
    await this.act(['write-clipboard'], text.replace(/\r?\n/g, '\r\n'));
  }
}

/** The centre of a rectangle [x, y, width, height]. */
const centre = ([x, y, w, h]) => [x + Math.floor(w / 2), y + Math.floor(h / 2)];

module.exports = {
  APP, USER, PROGRAM, missing, startApp, User, centre,
};
