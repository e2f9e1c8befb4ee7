'use strict';
// The driver at work on the default desktop: list the applications, open
// one, save its screenshot and icon, and round-trip text through the
// clipboard. On the simulated desktop (the default where no real backend
// exists) it first sets up a small desktop to work on.
//
//   node examples/demo.js [output folder]     (default: out/demo)
const fs = require('fs');
const path = require('path');
const box = require('..');
const { contractType } = require('./contract');
const { encodePng } = require('./png');

const outDir = path.resolve(process.argv[2] || path.join(__dirname, '..', 'out', 'demo'));

// A desktop of a few applications: an editor with an icon and an open menu
// that overhangs its corner, a browser, a minimized mail client, and the
// taskbar; plus a window of the driver's own process, which is never listed.
function demoScene() {
  const icon = encodePng(16, 16, (x, y) => {
    const border = x === 0 || y === 0 || x === 15 || y === 15;
    const line = y >= 4 && y <= 11 && y % 2 === 0 && x >= 3 && x <= 12;
    if (border) return [30, 60, 140, 255];
    return line ? [40, 40, 40, 255] : [250, 250, 245, 255];
  });
  const editor = encodePng(320, 200, (x, y) => {
    if (y < 24) return [30, 60, 140, 255];                   // title bar
    if (y < 44) return [235, 235, 235, 255];                  // menu bar
    if (x < 12) return [245, 245, 245, 255];                  // gutter
    const line = Math.floor((y - 52) / 14);
    const inText = y >= 52 && (y - 52) % 14 < 8 && x >= 20 && x < 40 + ((line * 47) % 200);
    return inText ? [60, 60, 60, 255] : [255, 255, 255, 255];
  });
  return {
    processId: 1,
    screen: [1280, 800],
    foreground: 0x2004,
    clipboard: null,
    openResults: { 'C:\\missing\\report.txt': 2 },
    windows: [
      { handle: 0x2010, title: '', processId: 4321, rect: [340, 240, 480, 360],
        image: { fill: '#F4F4F4' } },  // the editor's open menu
      { handle: 0x2004, title: 'Report.txt - Editor', className: 'EditorWindow', processId: 4321,
        processPath: '\\Device\\HarddiskVolume2\\Program Files\\Editor\\editor.exe',
        rect: [100, 100, 420, 300], image: { png: editor.toString('base64') },
        icon: { png: icon.toString('base64') } },
      { handle: 0x1F00, title: 'Start page - Browser', className: 'BrowserFrame', processId: 5000,
        processPath: '\\Device\\HarddiskVolume2\\Program Files\\Browser\\browser.exe',
        rect: [0, 0, 1280, 760], image: { fill: '#DDE6F0' } },
      { handle: 0x3300, title: 'Inbox - Mail', processId: 6000, minimized: true,
        processPath: '\\Device\\HarddiskVolume2\\Program Files\\Mail\\mail.exe' },
      { handle: 0x0100, title: 'automation console', processId: 1 },
      { handle: 0x0090, className: 'Shell_TrayWnd', processId: 900, rect: [0, 760, 1280, 800],
        image: { fill: '#202020' } },
    ],
  };
}

function pngSize(bytes) {
  return bytes.length >= 24 ? `${bytes.readUInt32BE(16)}x${bytes.readUInt32BE(20)}` : 'none';
}

function show(text) {
  return JSON.stringify(text);
}

function main() {
  const backend = box.sim ? 'sim' : (process.env.BOX_PLATFORM || 'native');
  console.log(`box demo on the "${backend}" desktop`);
  if (box.sim) {
    const scene = demoScene();
    box.sim.load(scene);
    console.log(`Loaded a simulated desktop of ${scene.windows.length} windows.`);
  }

  const Application = contractType('Response.Application');
  const applications = box.getApplications().map((bytes) => Application.decode(bytes));
  console.log(`\ngetApplications(): ${applications.length} applications, by handle`);
  for (const app of applications) {
    const attrs = Object.fromEntries(app.attributes.map((a) => [a.key, a.value]));
    const flags = [attrs.hasFocus === 'true' && 'focused', attrs.isMinimized === 'true' && 'minimized']
      .filter(Boolean).join(', ');
    console.log(`  ${String(app.id).padStart(6)}  ${(app.name || '-').padEnd(12)} ${show(attrs.title)}` +
      (flags ? `  (${flags})` : ''));
  }

  const chosen = applications.find((a) => a.attributes.some((x) => x.key === 'hasFocus' && x.value === 'true')) ||
    applications[0];
  if (!chosen) {
    console.log('No application to open.');
    return;
  }
  const app = box.getApplication(chosen.id);
  console.log(`\ngetApplication(${chosen.id}): ${show(app.title)}, ${app.processName} (process ${app.processId})`);

  fs.mkdirSync(outDir, { recursive: true });
  const screenshot = app.getImage();
  const screenshotFile = path.join(outDir, 'application.png');
  fs.writeFileSync(screenshotFile, screenshot);
  console.log(`  screenshot: ${screenshotFile} (${pngSize(screenshot)}, ${screenshot.length} bytes)`);
  const icon = app.getIcon();
  if (icon.length > 0) {
    const iconFile = path.join(outDir, 'icon.png');
    fs.writeFileSync(iconFile, icon);
    console.log(`  icon:       ${iconFile} (${pngSize(icon)})`);
  } else {
    console.log('  icon:       the window class has none');
  }

  const text = 'first line\n\nthird line';
  box.setClipboard(text);
  const onDesktop = box.sim ? box.sim.state().clipboard.text : '(not observable)';
  const back = box.getClipboard();
  console.log(`\nClipboard: setClipboard(${show(text)})`);
  console.log(`  the desktop holds ${show(onDesktop)}`);
  console.log(`  getClipboard() -> ${show(back && back.value)}` +
    (back && back.value === text ? '  (round trip exact)' : '  (round trip differs!)'));

  if (box.sim) {
    box.open('C:\\missing\\report.txt');
    box.open('https://example.invalid/', '--new-window');
    console.log('\nopen(): the shell was asked for (a failure is logged on stderr)');
    for (const { target, parameters } of box.sim.state().opened) {
      console.log(`  ${target}${parameters ? ` ${parameters}` : ''}`);
    }
    box.blockInput();
    const swallowed = box.sim.userInput({ type: 'key', vk: 0x41 });
    box.sim.userInput({ type: 'key', vk: 0x13 });
    const released = !box.sim.userInput({ type: 'key', vk: 0x13, up: true });
    const after = !box.sim.userInput({ type: 'key', vk: 0x41 });
    console.log(`\nblockInput(): the user's key ${swallowed ? 'was swallowed' : 'passed (unexpected)'}; ` +
      `releasing Pause ${released && after ? 'gave control back' : 'did not unblock (unexpected)'}`);
  }
}

main();
require('./demo_live').runLiveDemo(box).catch((error) => {
  console.error(`live demo: ${error.message}`);
  process.exitCode = 1;
}).then(() => require('./demo_triggers').runTriggerDemo(box)).catch((error) => {
  console.error(`trigger demo: ${error.message}`);
  process.exitCode = 1;
}).then(() => require('./demo_recognizer').runRecognizerDemo(box)).catch((error) => {
  console.error(`recognizer demo: ${error.message}`);
  process.exitCode = 1;
});
