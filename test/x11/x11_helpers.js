'use strict';
// Shared by the tests of the real X desktop: the GTK test application and
// its reports, and the user's hands (xdotool, xclip, setxkbmap).
const path = require('path');
const readline = require('readline');
const { spawn, execFileSync } = require('child_process');

process.env.BOX_PLATFORM = 'x11';
const { loadBox, messageType } = require('../helpers');

const APP = path.join(__dirname, 'app.py');
const hasDisplay = Boolean(process.env.DISPLAY);

/** Waits up to `ms` for `executor(resolve)` to resolve. */
function within(ms, what, executor) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(
      `timed out waiting for ${typeof what === 'function' ? what() : what}`)), ms);
    executor((value) => {
      clearTimeout(timer);
      resolve(value);
    });
  });
}

/** The JSON lines an application reports, and promises for the next ones. */
class Reports {
  constructor(stream) {
    this.lines = [];
    this.waiters = [];
    readline.createInterface({ input: stream }).on('line', (line) => {
      try {
        this.last = JSON.parse(line);
      } catch {
        return;
      }
      this.lines.push(this.last);
      for (const wake of this.waiters.splice(0)) wake();
    });
  }

  /** The first report that satisfies `predicate`, taken (with those before it). */
  next(predicate, ms = 10000, what = 'a report') {
    return within(ms, () => `${what} (last report: ${JSON.stringify(this.last)})`, (resolve) => {
      const attempt = () => {
        const index = this.lines.findIndex(predicate);
        if (index >= 0) {
          resolve(this.lines.splice(0, index + 1)[index]);
        } else {
          this.waiters.push(attempt);
        }
      };
      attempt();
    });
  }

  clear() {
    this.lines.length = 0;
  }
}

/**
 * Starts the GTK test application titled `title` (with `args`, such as
 * '--keys'); resolves once it is drawn. `send(line)` gives it a command
 * (app.py's docstring lists them).
 */
async function startApp(title, ...args) {
  const child = spawn('/usr/bin/python3', [APP, title, ...args],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  const reports = new Reports(child.stdout);
  const ready = await reports.next((r) => r.event === 'ready', 15000, `${title} to start`);
  return {
    child, reports, origin: ready.origin,
    send: (line) => child.stdin.write(`${line}\n`), stop: () => child.kill(),
  };
}

function decodeApplications(box) {
  const type = messageType('Response.Application');
  return box.getApplications().map((bytes) => {
    const app = type.toObject(type.decode(bytes), { defaults: true });
    app.attrs = Object.fromEntries(app.attributes.map((a) => [a.key, a.value]));
    return app;
  });
}

/** The listed application titled `title`, waiting for it to appear. */
async function findApplication(box, title, ms = 10000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const found = decodeApplications(box).find((a) => a.attrs.title === title);
    if (found) return found;
    if (Date.now() > deadline) throw new Error(`no application titled ${title}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

/** The user: a command of the desktop's own tools. */
function user(command, ...args) {
  return execFileSync(command, args, { encoding: 'utf8' });
}

module.exports = {
  hasDisplay, loadBox, messageType, startApp, findApplication, decodeApplications, user, within,
};
