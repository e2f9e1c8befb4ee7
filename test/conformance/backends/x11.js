'use strict';
// The conformance fixture of the real X desktop: the test application is the
// GTK program test/x11/app.py, which reports what it saw on its stdout; the
// user is a second X client (xdotool, xclip) on the same display. Needs the
// session of scripts/x11-session.sh (Xvfb, a window manager, AT-SPI).
const fs = require('node:fs');
const path = require('node:path');
const { execFile, spawn } = require('node:child_process');
const { promisify } = require('node:util');
const x11 = require('../../x11/x11_helpers');

// The user's keys by virtual key name, as xdotool names their keysyms.
const KEYSYMS = {
  VK_SHIFT: 'shift', VK_CONTROL: 'ctrl', VK_MENU: 'alt', VK_PAUSE: 'Pause', VK_F7: 'F7',
};

const run = promisify(execFile);

class X11Fixture {
  constructor() {
    this.name = 'x11';
    this.skip = !x11.hasDisplay && 'no X display (run in scripts/x11-session.sh)';
    this.box = x11.hasDisplay ? x11.loadBox() : null;
    // The interpreter app.py runs under, as the process table names it.
    this.program = path.basename(fs.realpathSync('/usr/bin/python3'));
    this.started = [];
    this.user = {
      click: () => x11.user('xdotool', 'click', '1'),
      keys: (...names) => x11.user('xdotool', 'key', names.map((name) => {
        if (!(name in KEYSYMS)) throw new Error(`the x11 fixture knows no ${name}`);
        return KEYSYMS[name];
      }).join('+')),
    };
    this.otherProgram = {
      readClipboard: async () => {
        const { stdout } = await run('xclip', ['-o', '-selection', 'clipboard'],
          { encoding: 'utf8', timeout: 10000 });
        return stdout;
      },
      // xclip owns the selection until it has served one request (ours).
      writeClipboard: async (text) => {
        const child = spawn('xclip',
          ['-i', '-selection', 'clipboard', '-quiet', '-loops', '1'],
          { stdio: ['pipe', 'ignore', 'ignore'] });
        this.started.push({ stop: () => child.kill() });
        child.stdin.end(text);
      },
    };
  }

  /** Starts the GTK test application titled `title`; resolves once it is drawn. */
  async startApp(title) {
    const gtk = await x11.startApp(title);
    this.started.push(gtk);
    const listed = await x11.findApplication(this.box, title);
    return {
      title,
      app: this.box.getApplication(listed.id),
      reports: gtk.reports,
      processId: gtk.child.pid,
      stop: () => gtk.stop(),
    };
  }

  close() {
    for (const each of this.started) each.stop();
    this.started = [];
  }
}

module.exports = new X11Fixture();
