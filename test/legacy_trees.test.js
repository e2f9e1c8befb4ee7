'use strict';
// Java, Internet Explorer, SAP GUI and Excel windows on the sim, read through
// getTree: the scene describes each technology on its window ("java", "ie",
// "sap", "excel"), and the tree shows the subtree that technology gives, or
// the partial tree a failing one leaves.
const test = require('node:test');
const assert = require('node:assert');
const { loadBox, messageType } = require('./helpers');
const { call, decodeStateChange } = require('./app_helpers');

const box = loadBox();
const Request = messageType('Request');
const WINDOWS = 3;

const JAVA = 0x7100;
const JAVA_BROKEN = 0x7110;
const IE = 0x7200;
const IE_SERVER = 0x7201;
const SAP = 0x7300;
const SAP_DISABLED = 0x7310;
const SAP_FAILING = 0x7320;
const EXCEL = 0x7400;
const EXCEL_UNREACHABLE = 0x7410;

const cells = (rows, columns) => Array.from({ length: rows * columns }, (_, i) => {
  const [r, c] = [Math.floor(i / columns), i % columns];
  return { name: `r${r}c${c}`, rect: [110 + c * 50, 200 + r * 20, 50, 20] };
});

function javaWindow(handle, context) {
  return { handle, title: `Orders ${handle}`, className: 'SunAwtFrame', processId: handle,
    rect: [100, 100, 500, 400], java: { context } };
}

function sapWindow(handle, sap, title) {
  return { handle, title, className: 'SAP_FRONTEND_SESSION', processId: handle,
    rect: [200, 100, 800, 500],
    element: { controlType: 'window', rect: [200, 100, 600, 400], children: [
      { controlType: 'button', name: 'walked', rect: [210, 450, 60, 20] }] },
    sap };
}

function excelWindow(handle, excel) {
  return { handle, title: `Book ${handle} - Excel`, className: 'EXCEL7', processId: handle,
    rect: [100, 50, 900, 650],
    element: { controlType: 'pane', rect: [100, 50, 800, 600], children: [
      { controlType: 'tab', name: 'Sheet Navigation Bar', rect: [100, 630, 300, 20], children: [
        { controlType: 'list', name: 'Sheet Tabs', rect: [100, 630, 300, 20], children: [
          { controlType: 'tab item', name: 'One', rect: [110, 632, 40, 18] },
          { controlType: 'tab item', name: 'Two', rect: [150, 632, 40, 18] }] }] }] },
    excel };
}

const sapUserArea = {
  name: 'usr', type: 'GuiUserArea', typeNumber: 74, rect: [200, 130, 600, 300],
  children: [
    { name: 'chkRemember', type: 'GuiCheckBox', typeNumber: 42, text: 'Remember me', checked: true },
    { name: 'txtUser', type: 'GuiTextField', typeNumber: 31, text: 'alice' },
    { name: 'shell', type: 'GuiShell', typeNumber: 122, subType: 'GridView', rect: [200, 200, 400, 100],
      grid: { toolbar: ['Sort'], columns: ['A', 'B'], rows: [['a0', 'b0'], ['a1', 'b1'], ['a2', 'b2']] } },
  ],
};

const scene = {
  processId: 1,
  windows: [
    javaWindow(JAVA, {
      role: 'panel', name: 'Orders', rect: [100, 100, 400, 300], children: [
        { role: 'push button', name: 'Save', rect: [110, 110, 80, 24] },
        { role: 'page tab list', rect: [110, 140, 300, 24] },
        { role: 'table', rect: [110, 200, 100, 60], table: { rows: 3, columns: 2, cells: cells(3, 2) } },
      ],
    }),
    javaWindow(JAVA_BROKEN, {
      role: 'panel', rect: [100, 100, 400, 300], children: [
        { role: 'label', name: 'kept', rect: [110, 110, 80, 20] },
        { role: 'label', infoFails: true },
      ],
    }),
    { handle: IE, title: 'Portal - Internet Explorer', className: 'IEFrame', processId: IE,
      rect: [0, 0, 640, 480],
      element: { controlType: 'window', rect: [0, 0, 640, 480], children: [
        { controlType: 'pane', handle: IE_SERVER, rect: [0, 60, 640, 420], children: [
          { controlType: 'never walked' }] }] } },
    // The document window: a child of the frame, no application of its own.
    { handle: IE_SERVER, className: 'Internet Explorer_Server', processId: IE, visible: false,
      rect: [0, 60, 640, 480],
      ie: { document: { value: {
        t: 1, n: 'BODY', a: {}, b: [0, 0, 640, 420], c: [
          { t: 3, v: 'Welcome' },
          // Boxes are [top, left, right, bottom] in the page.
          { t: 1, n: 'INPUT', a: { id: 'user', title: 'say "hi"' }, b: [20, 10, 110, 40] },
          { t: 1, n: 'DIV', a: {}, b: [500, 0, 10, 510] },
        ] } } } },
    sapWindow(SAP, { window: { children: [sapUserArea,
      { name: 'sbar', type: 'GuiStatusbar', typeNumber: 103, status: { text: 'Saved', type: 'S' } }] } },
    'SAP Easy Access'),
    sapWindow(SAP_DISABLED, { connection: 1, disabled: true, window: { children: [sapUserArea] } },
      'SAP disabled'),
    sapWindow(SAP_FAILING, { connection: 2, window: { children: [sapUserArea], fails: { 32019: -2147467259 } } },
      'SAP failing'),
    excelWindow(EXCEL, {
      workbook: 'Book1.xlsx', sheets: ['One', { name: 'Two', usedRange: '$A$1:$D$20' }], active: 1,
      activeCell: [1, 2], panes: [{ rows: 2, columns: 2 }],
      cells: [
        { at: [1, 1], value: 2, formula: '=1+1' },
        { at: [1, 2], value: 'abc', numberFormat: '@', interior: 255, font: 0 },
      ],
    }),
    excelWindow(EXCEL_UNREACHABLE, { connectFailures: 100 }),
  ],
};

// The tree as text: name{key=value,...}<derived>(children); boxes left out.
function dump(node) {
  if (!node.component) return node.text ? JSON.stringify(node.text.value) : '<none>';
  const c = node.component;
  const pairs = (list) => list.map((a) => `${a.key}=${a.value}`).join(',');
  let out = c.name;
  if (c.attributes.length) out += `{${pairs(c.attributes)}}`;
  const derived = ((c.derivedAttributes || {}).attributes || [])
    .filter((a) => a.key !== 'visible' && a.key !== 'tree_mode');
  if (derived.length) out += `<${pairs(derived)}>`;
  if (c.children.length) out += `(${c.children.map(dump).join(' ')})`;
  return out;
}

function components(node, out = []) {
  if (!node.component) return out;
  out.push(node);
  for (const child of node.component.children) components(child, out);
  return out;
}

const named = (tree, name) => components(tree).filter((n) => n.component.name === name);
const attribute = (node, key) => (node.component.attributes.find((a) => a.key === key) || {}).value;
const boxOf = (node) => {
  const b = node.component.derivedAttributes.boundingBox;
  return [b.x, b.y, b.width, b.height];
};

async function getTree(handle) {
  const app = box.getApplication(handle);
  assert.ok(app, `application ${handle}`);
  const [error, bytes] = await call(app.getTree.bind(app));
  assert.strictEqual(error, '');
  return decodeStateChange(bytes).tree;
}

function windowsMode(settings) {
  return Request.encode(Request.create({
    treeModes: [{ treeModeType: WINDOWS, finder: { applicationSelector: { token: [{ attributes: [] }] } },
      windowsSettings: settings }],
  })).finish();
}

test.beforeEach(() => {
  box.clearTreeModes();
  box.sim.load(scene);
});

test.after(() => box.clearTreeModes());

test('a Java window is read through the bridge: roles with underscores, a 3 x 2 table row by row', async () => {
  const tree = await getTree(JAVA);
  assert.strictEqual(dump(tree),
    'panel{name=Orders}(push_button{name=Save} page_tab_list table(' +
    'cell{row=0,col=0,value=r0c0} cell{row=0,col=1,value=r0c1} ' +
    'cell{row=1,col=0,value=r1c0} cell{row=1,col=1,value=r1c1} ' +
    'cell{row=2,col=0,value=r2c0} cell{row=2,col=1,value=r2c1}))');
  // Boxes are the contexts' own, relative to the application's corner.
  assert.deepStrictEqual(boxOf(named(tree, 'push_button')[0]), [10, 10, 80, 24]);

  // maxSiblings 4 ends the table after the second row.
  box.addTreeModes(windowsMode({ maxSiblings: 4, enableJava: true }));
  const limited = await getTree(JAVA);
  assert.deepStrictEqual(named(limited, 'cell').map((n) => attribute(n, 'value')),
    ['r0c0', 'r0c1', 'r1c0', 'r1c1']);

  // Without enableJava the window is walked as any other: it has no
  // accessibility element, so the root stays empty.
  box.clearTreeModes();
  box.addTreeModes(windowsMode({}));
  const walked = await getTree(JAVA);
  assert.strictEqual(walked.component.name, '');
  assert.deepStrictEqual(walked.component.children, []);
});

test('a Java context that cannot be read leaves an error node, its siblings kept', async () => {
  assert.strictEqual(dump(await getTree(JAVA_BROKEN)), 'panel(label{name=kept} java extract error)');
});

test('an Internet Explorer document window gets the page tree in place of its elements', async () => {
  const tree = await getTree(IE);
  assert.strictEqual(dump(tree),
    'window{handle=29184,isEnabled=true}(pane{handle=29185,isEnabled=true}(' +
    'IHTMLDocument2<subdriver=ie>(BODY("Welcome" INPUT{id=user,title=say "hi"} DIV))))');
  // Page boxes start at the document window's corner (60 below the frame's);
  // a node below the window is scrolled out: no size, at its own place.
  assert.deepStrictEqual(boxOf(named(tree, 'INPUT')[0]), [10, 80, 100, 20]);
  assert.deepStrictEqual(boxOf(named(tree, 'DIV')[0]), [0, 560, 0, 0]);
  // Without enableInternetExplorer the elements are walked instead.
  box.addTreeModes(windowsMode({}));
  assert.match(dump(await getTree(IE)), /pane\{handle=29185,isEnabled=true\}\(never_walked/);
});

test('a SAP GUI window gets its scripting tree before its elements', async () => {
  const tree = await getTree(SAP);
  const sap = tree.component.children[0];
  assert.match(dump(sap), /^wnd\[0\]\{sapId=\/app\/con\[0\]\/ses\[0\]\/wnd\[0\],sapTypeNumber=21,sapType=GuiMainWindow\}<subdriver=sap>\(/);
  assert.deepStrictEqual(boxOf(sap), [0, 0, 600, 400]);
  const [check] = named(tree, 'chkRemember');
  assert.strictEqual(dump(check).replace(/\{sapId=[^,]*,/, '{'),
    'chkRemember{sapTypeNumber=42,sapType=GuiCheckBox,checked=true}("Remember me")');
  assert.strictEqual(dump(named(tree, 'txtUser')[0]).replace(/\{sapId=[^,]*,/, '{'),
    'txtUser{sapTypeNumber=31,sapType=GuiTextField}("alice")');
  // The grid: toolbar texts, then the cells column by column.
  const [shell] = named(tree, 'shell');
  assert.strictEqual(attribute(shell, 'sapSubType'), 'GridView');
  const grid = shell.component.children[0];
  assert.strictEqual(dump(grid.component.children[0]), '"Sort"');
  assert.deepStrictEqual(named(grid, 'cell').map((n) => `${attribute(n, 'row')},${attribute(n, 'column')}:` +
    n.component.children[0].text.value),
  ['0,0:a0', '1,0:a1', '2,0:a2', '0,1:b0', '1,1:b1', '2,1:b2']);
  const [bar] = named(tree, 'sbar');
  assert.strictEqual(attribute(bar, 'statusText'), 'Saved');
  assert.strictEqual(attribute(bar, 'statusType'), 'S');
  // The element children follow the SAP subtree.
  assert.strictEqual(dump(tree.component.children[1]), 'button{name=walked,isEnabled=true}');
});

test('failing SAP scripting leaves the partial tree', async () => {
  // Scripting disabled on the server: its sessions cannot be reached, so
  // there is no SAP subtree; the elements are walked.
  const disabled = await getTree(SAP_DISABLED);
  assert.doesNotMatch(dump(disabled), /subdriver=sap/);
  assert.match(dump(disabled), /button\{name=walked/);
  // Children that cannot be listed end the SAP extraction: the window node
  // stays, and so do the element children.
  const failing = await getTree(SAP_FAILING);
  assert.strictEqual(failing.component.children.length, 2);
  assert.match(dump(failing.component.children[0]),
    /^wnd\[0\]\{sapId=\/app\/con\[2\]\/ses\[0\]\/wnd\[0\],sapTypeNumber=21,sapType=GuiMainWindow\}<subdriver=sap>$/);
  assert.strictEqual(dump(failing.component.children[1]), 'button{name=walked,isEnabled=true}');
});

test('an Excel worksheet window gets its workbook, sheets, rows and cells', async () => {
  const tree = await getTree(EXCEL);
  const [excel] = named(tree, 'ExcelSubDriver');
  assert.strictEqual(dump(excel),
    'ExcelSubDriver<subdriver=excel>(MSExcel(Workbook{Name=Book1.xlsx}(' +
    'Worksheet{Name=One,Active=false} ' +
    'Worksheet{Name=Two,Active=true,UsedRangeLastCellAddress=$D$20}(' +
    'Row{Index=1}(Cell{Address=$A$1,RowIndex=1,ColumnIndex=1,Formula==1+1}("2") ' +
    'Cell{Address=$B$1,RowIndex=1,ColumnIndex=2,Active=true,NumberFormat=@,' +
    'BackgroundColor=0x0000ff,FontColor=0x000000}("abc")) ' +
    'Row{Index=2}(Cell{Address=$A$2,RowIndex=2,ColumnIndex=1} Cell{Address=$B$2,RowIndex=2,ColumnIndex=2})))))');
  // The cell area leaves 25 pixels of row headings and 18 of column
  // headings; cells are 64 x 20 at 96 pixels per inch.
  assert.deepStrictEqual(boxOf(named(excel, 'Cell')[1]), [89, 18, 64, 20]);
  // The sheet that is not active takes its tab's rectangle from the walk.
  assert.deepStrictEqual(boxOf(named(excel, 'Worksheet')[0]), [10, 582, 40, 18]);
  // The worksheet window's own elements are walked after the subtree.
  assert.strictEqual(tree.component.children[1].component.name, 'tab');
});

test('an Excel that cannot be reached leaves the subdriver node alone', async () => {
  const tree = await getTree(EXCEL_UNREACHABLE);
  assert.strictEqual(dump(tree.component.children[0]), 'ExcelSubDriver<subdriver=excel>');
  assert.strictEqual(tree.component.children[1].component.name, 'tab');
});

test('scene descriptions that do not fit their technology are refused, naming the field', () => {
  const cases = [
    [{ handle: 1, java: { context: { role: 7 } } }, /^windows\[0\]\.java: /],
    [{ handle: 1, ie: { document: { hr: 'x' } } }, /^windows\[0\]\.ie: /],
    [{ handle: 1, sap: { connection: -1 } }, /^windows\[0\]\.sap\.connection: /],
    [{ handle: 1, sap: { window: { children: 3 } } }, /^windows\[0\]\.sap: /],
    [{ handle: 1, excel: { sheets: [1] } }, /^windows\[0\]\.excel: /],
    [{ handle: 1, excel: 'EXCEL7' }, /^windows\[0\]\.excel: must be an object/],
  ];
  for (const [window, message] of cases) {
    assert.throws(() => box.sim.load({ windows: [window] }), { message }, JSON.stringify(window));
  }
});
