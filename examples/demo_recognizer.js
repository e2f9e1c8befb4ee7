'use strict';
// The widget-recognition part of the demo: a window that offers no
// accessibility tree, only its picture (a real screenshot of a settings
// form), is read in the ISA tree mode. The driver recognizes its check
// boxes, radio buttons, framed fields and texts, reads their labels by OCR,
// and a check box found by its label is clicked like any other component.
const fs = require('fs');
const path = require('path');
const { contractType } = require('./contract');

const WINDOW = 0x4300;
const LEFT = 320;
const TOP = 140;
const ISA = 2;
const LABEL = 'Compress data';

function contract() {
  const type = contractType;
  return { Request: type('Request'), Finder: type('Request.Finder'), Find: type('Request.Find'),
    StateChange: type('StateChange') };
}

// The screenshot comes from the recognizer's evaluation set (a GTK form
// rendered offscreen); the window's accessibility root says nothing about it.
function scene(picture) {
  const width = picture.readUInt32BE(16);
  const height = picture.readUInt32BE(20);
  return {
    processId: 1,
    foreground: WINDOW,
    cursor: [0, 0],
    windows: [{
      handle: WINDOW, title: 'Settings - Remote desktop', className: 'RemoteCanvas', processId: 4300,
      processPath: '\\Device\\HarddiskVolume2\\Program Files\\Remote\\remote.exe',
      rect: [LEFT, TOP, LEFT + width, TOP + height], image: { png: picture.toString('base64') },
      element: { controlType: 'window', name: 'Settings - Remote desktop', rect: [LEFT, TOP, width, height] },
    }],
  };
}

function toArrayBuffer(bytes) {
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
}

function call(method, ...args) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no callback in time')), 20000);
    method(...args, (error, result) => { clearTimeout(timer); resolve([error, result]); });
  });
}

const attributeOf = (node, key) =>
  (node.component.attributes.find((a) => a.key === key) || {}).value;

function components(node, out = []) {
  if (!node.component) return out;
  out.push(node);
  for (const child of node.component.children) components(child, out);
  return out;
}

async function runRecognizerDemo(box) {
  if (!box.sim) {
    console.log('\nWidget recognition: this part of the demo runs on the simulated desktop (BOX_PLATFORM=sim)');
    return;
  }
  const types = contract();
  const picture = fs.readFileSync(path.join(__dirname, '..', 'eval', 'recognizer', 'forms', 'form00_light.png'));
  box.sim.load(scene(picture));
  console.log('\nWidget recognition: a remote-desktop window shows a settings form as pixels only');

  // Windows titled like this one are read from their picture.
  box.addTreeModes(types.Request.encode(types.Request.create({
    treeModes: [{
      treeModeType: ISA,
      finder: { applicationSelector: { token: [{ attributes: [
        { attribute: 'title', attributeMatchRule: 2, attributeValue: 'Settings' }] }] } },
    }],
  })).finish());
  const app = box.getApplication(WINDOW);
  try {
    const started = process.hrtime.bigint();
    const [treeError, bytes] = await call(app.getTree.bind(app));
    if (treeError) throw new Error(`getTree: ${treeError}`);
    const milliseconds = Number(process.hrtime.bigint() - started) / 1e6;
    const tree = types.StateChange.decode(bytes).tree;
    const mode = tree.component.derivedAttributes.attributes.find((a) => a.key === 'tree_mode');
    const nodes = components(tree);
    const count = (kind) => nodes.filter((n) => n.component.name === kind).length;
    console.log(`  getTree ("tree_mode" = ${JSON.stringify(mode && mode.value)}, ${milliseconds.toFixed(0)} ms ` +
      `with OCR): ${count('checkbox')} check boxes, ${count('radiobutton')} radio buttons, ` +
      `${count('element')} framed fields, ${count('table')} tables, ${count('linklabel')} texts`);
    for (const node of nodes.filter((n) => ['checkbox', 'radiobutton'].includes(n.component.name))) {
      const b = node.component.derivedAttributes.boundingBox;
      console.log(`    ${node.component.name.padEnd(11)} at (${b.x}, ${b.y}) in the window, ` +
        `label ${JSON.stringify(attributeOf(node, 'label') || '')}`);
    }

    const selector = { token: [{ name: 'checkbox', attributes: [
      { attribute: 'label', attributeMatchRule: 1, attributeValue: LABEL }] }] };
    const find = types.Find.fromObject({ elementSelector: selector });
    const [findError, nodeId] = await call(app.find.bind(app), toArrayBuffer(types.Find.encode(find).finish()));
    console.log(`  find(checkbox[label="${LABEL}"]) -> ${findError || nodeId || '(not found)'}`);
    if (!nodeId) return;
    const target = tree.component.children.find((child) =>
      child.component && child.component.name === 'checkbox' && attributeOf(child, 'label') === LABEL);
    const b = target.component.derivedAttributes.boundingBox;
    const screen = { x: b.x + LEFT, y: b.y + TOP, width: b.width, height: b.height };

    box.sim.clearInput();
    const finder = toArrayBuffer(types.Finder.encode(types.Finder.fromObject({ componentSelector: selector })).finish());
    const [moveError, moved] = await call(app.moveMouse.bind(app), { finder, xy: [[4, 0, 0]] });
    if (moveError) throw new Error(`moveMouse: ${moveError}`);
    const { mouse } = types.StateChange.decode(moved);
    await call(app.click.bind(app), 0, 1);
    const state = box.sim.state();
    const buttons = state.input.filter((r) => r.type === 'mouse' && (r.flags & 0x6)).length;
    const inside = state.cursor[0] >= screen.x && state.cursor[0] < screen.x + screen.width &&
      state.cursor[1] >= screen.y && state.cursor[1] < screen.y + screen.height;
    console.log(`  clicked at (${mouse.x}, ${mouse.y}): the desktop received ${buttons} button records ` +
      `with the cursor at (${state.cursor.join(', ')}), ` +
      `${inside ? 'inside' : 'OUTSIDE (unexpected)'} the check box's rectangle ` +
      `(${screen.x}, ${screen.y}) ${screen.width} x ${screen.height} on the screen`);
    if (!inside) throw new Error('the click missed the recognized check box');
  } finally {
    box.clearTreeModes();
  }
}

module.exports = { runRecognizerDemo };
