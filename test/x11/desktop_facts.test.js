'use strict';
// What the real X desktop's own conventions ask of the driver: the
// clipboard's text as written, applications named by their program's base
// name, `open` running the program it found, windows of other virtual
// desktops listed and not minimized. Run inside scripts/x11-session.sh;
// skipped without a DISPLAY.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFile, spawn } = require('node:child_process');
const { promisify } = require('node:util');
const {
  hasDisplay, loadBox, startApp, findApplication, decodeApplications, user, within,
} = require('./x11_helpers');

const options = { skip: !hasDisplay && 'no X display (run in scripts/x11-session.sh)' };
const TITLE = `Box Facts ${process.pid}`;

let box;
let gtk;

test.before(async () => {
  if (!hasDisplay) return;
  box = loadBox();
  gtk = await startApp(TITLE);
});

test.after(() => {
  if (!hasDisplay) return;
  gtk.stop();
});

// What broke: the Windows line-end rule ran here too, so "a\nb" reached
// other programs as "a\r\nb".
test('the clipboard holds text as written, both ways', options, async () => {
  const text = 'a\nb\r\nc\rd\n';
  box.setClipboard(text);
  // Asynchronously: the driver answers from its pump, on this thread.
  const { stdout } = await promisify(execFile)('xclip', ['-o', '-selection', 'clipboard'],
    { encoding: 'utf8', timeout: 10000 });
  assert.strictEqual(stdout, text);
  assert.deepStrictEqual(box.getClipboard(), { value: text, type: 'text' });
  const xclip = spawn('xclip', ['-i', '-selection', 'clipboard', '-quiet', '-loops', '1'],
    { stdio: ['pipe', 'ignore', 'ignore'] });
  const done = new Promise((resolve) => xclip.on('exit', resolve));
  xclip.stdin.end('x\r\ny\nz');
  let read;
  const deadline = Date.now() + 10000;
  while (Date.now() < deadline) {
    read = box.getClipboard();
    if (read && read.value !== text) break;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  assert.deepStrictEqual(read, { value: 'x\r\ny\nz', type: 'text' });
  await within(10000, 'xclip to end', (resolve) => done.then(resolve));
});

// What broke: the name was the whole path ("/usr/bin/python3.11").
test('an application is named by its program\'s base name', options, async () => {
  const listed = await findApplication(box, TITLE);
  const program = fs.readlinkSync(`/proc/${gtk.child.pid}/exe`);
  assert.strictEqual(listed.name, path.basename(program));
  assert.ok(!listed.name.includes('/'));
});

// What broke: open('prog') checked ./prog and then ran whatever PATH held.
test('open runs the program it found: by PATH for a bare name, the working directory\'s for ./prog',
  options, async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'box-open-'));
    const bin = path.join(dir, 'bin');
    const work = path.join(dir, 'work');
    const out = path.join(dir, 'ran');
    fs.mkdirSync(bin);
    fs.mkdirSync(work);
    const program = (at, tag) => fs.writeFileSync(at,
      `#!/bin/sh\necho ${tag} "$@" > "${out}"\n`, { mode: 0o755 });
    program(path.join(bin, 'prog'), 'path');
    program(path.join(work, 'prog'), 'here');
    const oldPath = process.env.PATH;
    const oldDir = process.cwd();
    process.env.PATH = `${bin}:${oldPath}`;
    process.chdir(work);
    try {
      for (const [target, ran] of [['prog', 'path a\n'], ['./prog', 'here a\n']]) {
        fs.rmSync(out, { force: true });
        box.open(target, 'a');
        // A program that ends at once has ended when open returns.
        assert.strictEqual(fs.readFileSync(out, 'utf8'), ran, target);
      }
    } finally {
      process.chdir(oldDir);
      process.env.PATH = oldPath;
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

// What broke: a window on another virtual desktop was listed as minimized.
test('a window on another virtual desktop is listed, and not minimized', options, async () => {
  const listed = await findApplication(box, TITLE);
  const window = String(listed.id);
  const shown = Number(user('xdotool', 'get_desktop').trim());
  const other = shown === 0 ? 1 : 0;
  user('xdotool', 'set_desktop_for_window', window, String(other));
  try {
    const deadline = Date.now() + 10000;
    for (;;) {
      if (Number(user('xdotool', 'get_desktop_for_window', window).trim()) === other) break;
      assert.ok(Date.now() < deadline, 'the window manager did not move the window');
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    const app = decodeApplications(box).find((a) => a.attrs.title === TITLE);
    assert.ok(app, 'listed');
    assert.strictEqual(app.attrs.isMinimized, 'false');
  } finally {
    user('xdotool', 'set_desktop_for_window', window, String(shown));
  }
});
