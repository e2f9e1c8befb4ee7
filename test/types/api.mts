// Type tests of both layers: what scripts and the hub write must check, and
// what is wrong must not (each @ts-expect-error fails the build when the
// line below it checks).
import { readFileSync } from 'node:fs';
import box = require('box');
import {
  application, applications, parseSelector, formatSelector, parseKeys, native,
  SelectorSyntaxError, TimeoutError, DriverError, Application,
} from 'box/promises';
import type { TreeNode, Box, WaitResult, ImageUpdateEvent } from 'box/promises';

// --- the promise layer ---
const apps: { id: number; title: string }[] = await applications();
const app = await application({ title: /Editor$/, name: 'editor.exe' }, { timeout: 1000 });
await application('Exact title');
await application({ id: 42 });
// @ts-expect-error the query has no such field
await application({ caption: 'x' });

const tree: TreeNode = await app.tree();
const ids: (string | null)[] = [...tree.walk()].map((node) => node.id);
const first: TreeNode | undefined = tree.byId(':root>button:nth-child(2)');
console.log(tree.format({ attributes: true }), first?.box.width, apps.length, ids.length);
const png: Buffer = await app.image();
const found: string | null = await app.find('button', { within: 'pane', after: 'label' });
const all: string[] = await app.findAll('button', { limit: 3 });
const pictures = await app.extract('button');
const firstBox: Box | undefined = pictures[0]?.box;
const text: string = await app.ocr('label', { fontSize: 'large', dark: true });
await app.click('button[name="OK"]', { button: 'right', count: 2, timeout: 100 });
await app.click();
const cursor: { x: number; y: number } = await app.moveTo('button', { anchor: 'bottomRight', dx: -2 });
await app.type('text');
await app.press('Control+A');
// @ts-expect-error press takes a string
await app.press(13);
const report: WaitResult = await app.waitFor('label', { state: 'detached', timeout: 100, hasText: /Pressed/ });
// @ts-expect-error no such state
await app.waitFor('label', { state: 'visible' });
await app.waitForStable({ quiet: 300 });
console.log(png.length, found, all, firstBox, text, cursor, report.screenBox?.x);

const ok = app.locator('button[name="OK"]', { strict: true, timeout: 2000 });
await ok.click({ position: { x: 2, y: 3 } });
await ok.first().dblclick();
await ok.locator('label').fill('x');
const label: string = await ok.text();
const where: Box = await ok.box();
const picture: Buffer = await ok.image();
const count: number = await ok.count();
const attribute: string | null = await ok.attribute('name');
await ok.waitFor({ state: 'attached', timeout: 10 });
console.log(label, where, picture, count, attribute);

app.on('imageUpdate', (event: ImageUpdateEvent) => console.log(event.box.width, event.format));
app.on('treeUpdate', (event) => console.log(event.tree.format(), event.location.join()));
// @ts-expect-error no such event
app.on('click', () => {});
for await (const change of app.events(['treeUpdate', 'image'])) {
  if (change.type === 'image') console.log(change.image.length);
  else console.log(change.tree.id);
  break;
}

const message = parseSelector(':root>button:nth-child(2)');
const back: string = formatSelector(message);
const keys: { key: string; modifiers: number } = parseKeys('Shift+Tab');
console.log(back, keys, app instanceof Application);
try {
  parseSelector('a]');
} catch (error) {
  if (error instanceof SelectorSyntaxError) console.log(error.column, error.reason);
  if (error instanceof TimeoutError || error instanceof DriverError) console.log(error.message);
}

// --- the addon, as the hub and the demos call it ---
const raw = native.getApplication(app.id) ?? box.getApplication('42');
if (raw) {
  raw.getTree((error: string, bytes: Buffer) => console.log(error, bytes.length));
  raw.moveMouse({ finder: new ArrayBuffer(0), xy: [[4, 0, 0]] }, (error, bytes) => console.log(error, bytes));
  raw.click(0, 1);
  raw.click(0, 1, (error, bytes) => console.log(error, bytes));
  raw.addGuards(new ArrayBuffer(0), (error, bytes) => console.log(error, bytes));
  raw.extractOcr(new ArrayBuffer(0), 2, true, 0, (error, bytes) => console.log(error, bytes.toString()));
  raw.find(new ArrayBuffer(0), (error: string, id: string) => console.log(error, id));
  raw.addEventListener('treeUpdate', (error, bytes) => console.log(error, bytes));
  const known: boolean = raw.toggleKey('VK_SHIFT', true);
  const pressed: boolean = raw.pressKey('VK_RETURN', 4);
  raw.sendText('x');
  console.log(known, pressed, raw.title, raw.getImage().length);
  // @ts-expect-error the finder is an ArrayBuffer of a serialized message
  raw.extract('button', () => {});
}
const listed: Buffer[] = box.getApplications();
box.setClipboard('x');
console.log(listed.length, box.getClipboard()?.value, readFileSync);
if (box.sim) box.sim.load({ windows: [{ handle: 1, title: 'A' }] });
