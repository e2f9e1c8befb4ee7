'use strict';
// The page script of Internet Explorer documents, the very text the driver
// injects (driver/ie/page_script.js), run in pages built with jsdom: the JSON
// it leaves in the hidden data element, escaping, frames, depth and sibling
// counting, and the reused data element.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { JSDOM } = require('jsdom');

const SCRIPT = fs.readFileSync(
  path.join(__dirname, '..', 'driver', 'ie', 'page_script.js'), 'utf8');
const UNLIMITED_DEPTH = 2147483646;
const UNLIMITED_CHILDREN = 2147483647;

// The script with its two numbers filled in, as the driver formats it.
function formatted(maxDepth, maxChildren) {
  const values = [maxDepth, maxChildren];
  return SCRIPT.replace(/%d/g, () => String(values.shift()));
}

function page(body) {
  return new JSDOM(`<!DOCTYPE html><html><body>${body}</body></html>`,
    { runScripts: 'outside-only' });
}

// Runs the script and returns the raw text it left behind.
function runRaw(dom, maxDepth = UNLIMITED_DEPTH, maxChildren = UNLIMITED_CHILDREN) {
  dom.window.eval(formatted(maxDepth, maxChildren));
  return dom.window.document.getElementById('velmoDataElement').value;
}

function run(dom, maxDepth, maxChildren) {
  return JSON.parse(runRaw(dom, maxDepth, maxChildren));
}

function rect(el, top, left, right, bottom) {
  el.getBoundingClientRect = () => ({ top, left, right, bottom });
}

test('the script is formatted at its two placeholders only', () => {
  assert.strictEqual(SCRIPT.match(/%d/g).length, 2);
  assert.match(formatted(4, 7), /\}\)\(4, 7\);\s*$/);
});

test('elements carry tag, attributes in document order and box; text nodes their text', () => {
  const dom = page('<div id="a" title="x">hi</div>');
  rect(dom.window.document.getElementById('a'), 1, 2, 30, 40);
  const body = run(dom);
  assert.deepStrictEqual(body, {
    t: 1, n: 'BODY', a: {}, b: [0, 0, 0, 0],
    c: [{
      t: 1, n: 'DIV', a: { id: 'a', title: 'x' }, b: [1, 2, 30, 40],
      c: [{ t: 3, v: 'hi', c: [] }],
    }],
  });
  assert.deepStrictEqual(Object.keys(body.c[0]), ['t', 'n', 'a', 'b', 'c']);
  assert.deepStrictEqual(Object.keys(body.c[0].a), ['id', 'title']);
});

test('attribute values that are the text "null" are left out', () => {
  const dom = page('<p data-x="null" data-y="nullish"></p>');
  assert.deepStrictEqual(run(dom).c[0].a, { 'data-y': 'nullish' });
});

test('texts and attributes come back intact, whitespace runs as one space', () => {
  const cases = [
    ['say "hi"', 'say "hi"'],
    ['back\\slash \\\\ two', 'back\\slash \\\\ two'],
    ['a \n\t\r b', 'a b'],
    ['\b\bx', ' x'],
    ['   ', ' '],
    ['\u00a0nbsp', ' nbsp'],
    ['\u00e9\u4e2d\ud83d\ude00', '\u00e9\u4e2d\ud83d\ude00'],
  ];
  for (const [input, expected] of cases) {
    const dom = page('<p></p>');
    const p = dom.window.document.querySelector('p');
    p.setAttribute('title', input);
    p.appendChild(dom.window.document.createTextNode(input));
    const node = run(dom).c[0];
    assert.strictEqual(node.a.title, expected, JSON.stringify(input));
    assert.strictEqual(node.c[0].v, expected, JSON.stringify(input));
  }
});

// A control character other than whitespace went out raw, so the whole text
// failed to parse and the page tree was lost.
test('every control character is escaped, so the text always parses', () => {
  const whitespace = /[\s\b]/;
  for (let code = 0; code <= 0x9f; code++) {
    if (code > 0x1f && code < 0x7f) continue;
    const c = String.fromCharCode(code);
    const dom = page('<p></p>');
    const p = dom.window.document.querySelector('p');
    p.appendChild(dom.window.document.createTextNode(`a${c}b`));
    p.setAttribute('title', `x${c}y`);
    const raw = runRaw(dom);
    assert.doesNotMatch(raw, /[\u0000-\u001f\u007f-\u009f]/, `U+${code.toString(16)}`);
    const node = JSON.parse(raw).c[0];
    const kept = whitespace.test(c) ? ' ' : c;
    assert.strictEqual(node.c[0].v, `a${kept}b`, `U+${code.toString(16)}`);
    assert.strictEqual(node.a.title, `x${kept}y`, `U+${code.toString(16)}`);
  }
});

test('depth: nodes at the last level have no child entries', () => {
  const dom = page('<div><span>deep</span></div>');
  const cases = [
    [0, (body) => assert.strictEqual(body.c, undefined)],
    [1, (body) => {
      assert.strictEqual(body.c.length, 1);
      assert.strictEqual(body.c[0].c, undefined);
    }],
    [2, (body) => {
      assert.strictEqual(body.c[0].c[0].n, 'SPAN');
      assert.strictEqual(body.c[0].c[0].c, undefined);
    }],
    [3, (body) => assert.deepStrictEqual(body.c[0].c[0].c, [{ t: 3, v: 'deep' }])],
  ];
  for (const [depth, check] of cases) check(run(dom, depth, UNLIMITED_CHILDREN));
});

test('siblings: every child node visited counts, skipped ones too', () => {
  const dom = page('<!--note--><b>one</b>two<i>three</i>');
  const names = (body) => body.c.map((n) => n.n || n.v);
  assert.deepStrictEqual(names(run(dom, 1, 2)), ['B']);
  assert.deepStrictEqual(names(run(dom, 1, 3)), ['B', 'two']);
  // The data element (appended last) is skipped but counted.
  assert.deepStrictEqual(names(run(dom, 1, 5)), ['B', 'two', 'I']);
});

test('the data element is made once, reused, and never described', () => {
  const dom = page('<p>x</p>');
  const first = runRaw(dom);
  const second = runRaw(dom);
  const doc = dom.window.document;
  const data = doc.querySelectorAll('#velmoDataElement');
  assert.strictEqual(data.length, 1);
  assert.strictEqual(data[0].tagName, 'INPUT');
  assert.strictEqual(data[0].getAttribute('type'), 'hidden');
  assert.strictEqual(data[0].getAttribute('name'), 'velmoDataElement');
  assert.strictEqual(data[0].parentNode, doc.body);
  assert.strictEqual(first, second);
  assert.doesNotMatch(second, /velmoDataElement/);
});

test('a frame contributes its document first, moved by the frame\'s place', () => {
  const dom = page('<iframe id="f"></iframe>');
  const doc = dom.window.document;
  const frame = doc.getElementById('f');
  rect(frame, 20, 10, 110, 120);
  frame.contentDocument.body.innerHTML = '<em>inside</em>';
  rect(frame.contentDocument.querySelector('em'), 1, 2, 3, 4);
  frame.appendChild(doc.createElement('span'));

  const iframe = run(dom).c[0];
  assert.strictEqual(iframe.n, 'IFRAME');
  assert.strictEqual(iframe.c.length, 2);
  const em = iframe.c[0].c[0];
  assert.strictEqual(iframe.c[0].n, 'BODY');
  assert.deepStrictEqual(em.b, [21, 12, 13, 24]);
  assert.strictEqual(iframe.c[1].n, 'SPAN');
  // The frame's document is one level further down and does not count as a
  // child node.
  const limited = run(dom, 2, 1).c[0];
  assert.deepStrictEqual(limited.c.map((n) => n.n), ['BODY', 'SPAN']);
  assert.strictEqual(limited.c[0].c, undefined);
});

test('an unreachable frame adds no entry and no stray comma', () => {
  const dom = page('<iframe id="f"></iframe>');
  const doc = dom.window.document;
  const frame = doc.getElementById('f');
  Object.defineProperty(frame, 'contentWindow', {
    get() { throw new Error('Access is denied.'); },
  });
  frame.appendChild(doc.createElement('span'));
  frame.appendChild(doc.createTextNode('t'));
  const raw = runRaw(dom);
  assert.doesNotMatch(raw, /\[,|,,|,\]/);
  assert.deepStrictEqual(JSON.parse(raw).c[0].c.map((n) => n.n || n.v), ['SPAN', 't']);
});

test('offsets of nested frames add up', () => {
  const dom = page('<iframe id="outer"></iframe>');
  const outer = dom.window.document.getElementById('outer');
  rect(outer, 100, 50, 0, 0);
  const innerDoc = outer.contentDocument;
  innerDoc.body.innerHTML = '<iframe id="inner"></iframe>';
  const inner = innerDoc.getElementById('inner');
  rect(inner, 10, 5, 0, 0);
  inner.contentDocument.body.innerHTML = '<b>x</b>';
  rect(inner.contentDocument.querySelector('b'), 1, 1, 2, 2);
  const b = run(dom).c[0].c[0].c[0].c[0].c[0];
  assert.strictEqual(b.n, 'B');
  assert.deepStrictEqual(b.b, [111, 56, 57, 112]);
});
