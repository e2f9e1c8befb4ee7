'use strict';
// The conformance fixture of Windows, run by Node.js for Windows under Wine
// (scripts/test-win32.sh): the cross-built addon, the test application
// conformance_app.exe (Win32 controls, reporting on its standard output) and
// the user as a second process, conformance_user.exe, whose clicks and keys
// reach the driver's low-level hooks as physical input and which shares the
// clipboard as a Windows program does (test/win32/programs.js).
//
// The addon is BOX_ADDON_PATH or build/win32/automationnative.node. Without
// it the suite is skipped, unless BOX_WIN32_ADDON_REQUIRED is set (CI sets it
// once the cross build makes the addon), when its absence fails.
const fs = require('node:fs');
const path = require('node:path');
const programs = require('../../win32/programs');
const { messageType } = require('../../helpers');

process.env.BOX_PLATFORM = 'win32';
if (!process.env.BOX_ADDON_PATH) {
  process.env.BOX_ADDON_PATH = path.join(__dirname, '..', '..', '..', 'build', 'win32',
    'automationnative.node');
}

// The user's keys by virtual key name.
const VK = {
  VK_SHIFT: 0x10, VK_CONTROL: 0x11, VK_MENU: 0x12, VK_PAUSE: 0x13, VK_F7: 0x76,
};

function whyNot() {
  const missing = programs.missing();
  if (missing) return missing;
  if (fs.existsSync(process.env.BOX_ADDON_PATH)) return false;
  const reason = `no addon at ${process.env.BOX_ADDON_PATH} (the Windows cross build makes it)`;
  if (process.env.BOX_WIN32_ADDON_REQUIRED) throw new Error(reason);
  return reason;
}

/** The listed application titled `title`, waiting up to `ms` for it. */
async function findApplication(box, title, ms = 10000) {
  const type = messageType('Response.Application');
  const deadline = Date.now() + ms;
  for (;;) {
    const found = box.getApplications().map((bytes) => type.toObject(type.decode(bytes)))
      .find((a) => a.attributes.some((x) => x.key === 'title' && x.value === title));
    if (found) return found;
    if (Date.now() > deadline) throw new Error(`no application titled ${title}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

class Win32Fixture {
  constructor() {
    this.name = 'win32';
    this.skip = whyNot();
    this.box = this.skip ? null : require('../../helpers').loadBox();
    this.program = programs.PROGRAM;
    this.started = [];
    this.widgets = new Map();  // application id -> the widgets' screen boxes
    const hands = new programs.User();
    // Not awaited by the suite: each waits for the one before it, and the
    // caller's thread stays free to run the driver's hooks.
    this.user = {
      click: () => hands.click(),
      keys: (...names) => hands.keys(names.map((name) => {
        if (!(name in VK)) throw new Error(`the win32 fixture knows no ${name}`);
        return VK[name];
      })),
    };
    this.otherProgram = {
      readClipboard: () => hands.readClipboard(),
      writeClipboard: (text) => hands.writeClipboard(text),
    };
  }

  /** Starts conformance_app.exe titled `title`; resolves once it is shown. */
  async startApp(title) {
    const started = await programs.startApp(title);
    this.started.push(started);
    const listed = await findApplication(this.box, title);
    const app = this.box.getApplication(String(listed.id));
    this.widgets.set(app.id, started.ready.widgets);
    return {
      title,
      app,
      reports: started.reports,
      processId: started.ready.pid,
      stop: () => started.stop(),
    };
  }

  /** Where the application says its widget `role` is: [x, y, width, height] on the screen. */
  widgetBox(app, role) {
    return this.widgets.get(app.id)[role];
  }

  close() {
    return Promise.all(this.started.splice(0).map((started) => started.stop()));
  }
}

module.exports = new Win32Fixture();
