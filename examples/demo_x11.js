'use strict';
// The driver on the real X desktop: starts a small GTK application, lists the
// desktop's applications, prints the application's tree, finds and clicks its
// button, types into its entry and reads the value back from the tree, reads
// the button's label by OCR, and saves a screenshot.
//
//   BOX_PLATFORM=x11 node examples/demo_x11.js [output folder]   (default: out/demo)
// scripts/demo.sh runs it inside scripts/x11-session.sh when no DISPLAY is set.
const fs = require('fs');
const path = require('path');
const readline = require('readline');
const { spawn } = require('child_process');
const { contractType } = require('./contract');

process.env.BOX_PLATFORM ||= 'x11';
const box = require('..');

const outDir = path.resolve(process.argv[2] || path.join(__dirname, '..', 'out', 'demo'));
const TITLE = 'Box Demo App';

const type = contractType;

function finder(...tokens) {
  const Finder = type('Request.Finder');
  const message = Finder.fromObject({
    componentSelector: {
      token: tokens.map(([name, attributes = {}]) => ({
        name,
        attributes: Object.entries(attributes).map(([attribute, attributeValue]) => ({
          attribute, attributeMatchRule: 1, attributeValue,
        })),
      })),
    },
  });
  const bytes = Finder.encode(message).finish();
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
}

function call(method, ...args) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no answer in 20 s')), 20000);
    method(...args, (error, result) => {
      clearTimeout(timer);
      resolve([error, result]);
    });
  });
}

// The application's reports on stdout (JSON lines), and a wait for one.
function startApp() {
  const child = spawn('/usr/bin/python3', [path.join(__dirname, '..', 'test', 'x11', 'app.py'), TITLE],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = [];
  const waiters = [];
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    try { lines.push(JSON.parse(line)); } catch { return; }
    for (const wake of waiters.splice(0)) wake();
  });
  const next = (predicate, what) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), 20000);
    const attempt = () => {
      const index = lines.findIndex(predicate);
      if (index < 0) { waiters.push(attempt); return; }
      clearTimeout(timer);
      resolve(lines.splice(0, index + 1)[index]);
    };
    attempt();
  });
  return { child, next };
}

function applications() {
  const Application = type('Response.Application');
  return box.getApplications().map((bytes) => {
    const app = Application.toObject(Application.decode(bytes), { defaults: true });
    app.attrs = Object.fromEntries(app.attributes.map((a) => [a.key, a.value]));
    return app;
  });
}

function print(node, depth = 0, out = []) {
  if (!node || !node.component) return out;
  const c = node.component;
  const attrs = Object.fromEntries(c.attributes.map((a) => [a.key, a.value]));
  const b = c.derivedAttributes && c.derivedAttributes.boundingBox;
  const detail = [attrs.name && JSON.stringify(attrs.name), attrs.text !== undefined && `text=${JSON.stringify(attrs.text)}`,
    b && `[${b.x},${b.y} ${b.width}x${b.height}]`].filter(Boolean).join(' ');
  out.push(`${'  '.repeat(depth + 1)}${c.name} ${detail}`);
  for (const child of c.children) print(child, depth + 1, out);
  return out;
}

function find(node, predicate) {
  if (!node || !node.component) return undefined;
  const attrs = Object.fromEntries(node.component.attributes.map((a) => [a.key, a.value]));
  if (predicate(node.component.name, attrs)) return attrs;
  for (const child of node.component.children) {
    const found = find(child, predicate);
    if (found) return found;
  }
  return undefined;
}

async function main() {
  console.log(`\nbox demo on the real X desktop (${process.env.DISPLAY})`);
  const gtk = startApp();
  await gtk.next((r) => r.event === 'ready', 'the application to start');

  let listed;
  for (let i = 0; i < 100 && !listed; i += 1) {
    listed = applications().find((a) => a.attrs.title === TITLE);
    if (!listed) await new Promise((resolve) => setTimeout(resolve, 50));
  }
  console.log('\ngetApplications():');
  for (const a of applications()) {
    console.log(`  ${String(a.id).padStart(10)}  ${(a.name || '-').padEnd(10)} ${JSON.stringify(a.attrs.title)}`);
  }
  if (!listed) throw new Error(`${TITLE} is not listed`);
  const app = box.getApplication(listed.id);
  console.log(`\ngetApplication(${listed.id}): ${JSON.stringify(app.title)}, ${app.processName} (process ${app.processId})`);

  const StateChange = type('StateChange');
  const readTree = async () => {
    const [error, bytes] = await call(app.getTree.bind(app));
    if (error) throw new Error(`getTree: ${error}`);
    return StateChange.decode(bytes).tree;
  };
  const tree = await readTree();
  console.log('\ngetTree():');
  console.log(print(tree).join('\n'));

  // Find the button and click it; the application says when it was pressed.
  const [moveError] = await call(app.moveMouse.bind(app),
    { finder: finder(['button', { name: 'Press me' }]), xy: [[4, 0, 0]] });
  if (moveError) throw new Error(`moveMouse: ${moveError}`);
  app.click(0, 1);
  const clicked = await gtk.next((r) => r.event === 'clicked', 'the click');
  console.log(`\nclicked "Press me": the application counted ${clicked.count} press`);

  // Type into the entry and read the value back from the tree.
  await call(app.moveMouse.bind(app), { finder: finder(['edit']), xy: [[4, 0, 0]] });
  app.click(0, 1);
  const text = 'Hello from box: Grüße ✓';
  app.sendText(text);
  await gtk.next((r) => r.event === 'entry' && r.text === text, 'the typed text');
  const entry = find(await readTree(), (name) => name === 'edit');
  console.log(`typed ${JSON.stringify(text)}; the tree reads back ${JSON.stringify(entry && entry.text)}`);

  // The label, read from pixels by OCR.
  const [ocrError, ocr] = await call(app.extractOcr.bind(app), finder(['text']), 2, true, 0);
  console.log(`extractOcr(text): ${ocrError ? `failed: ${ocrError}` : JSON.stringify(ocr.toString('utf8').trim())}`);

  fs.mkdirSync(outDir, { recursive: true });
  const screenshot = app.getImage();
  const file = path.join(outDir, 'x11_application.png');
  fs.writeFileSync(file, screenshot);
  console.log(`screenshot: ${file} (${screenshot.readUInt32BE(16)}x${screenshot.readUInt32BE(20)})`);

  gtk.child.kill();
}

main().then(() => process.exit(0), (error) => {
  console.error(`demo_x11: ${error.message}`);
  process.exit(1);
});
