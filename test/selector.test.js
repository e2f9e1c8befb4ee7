'use strict';
// The textual selector syntax: every feature of Request.Selector round-trips
// text -> message -> bytes -> message -> text, errors point at the column,
// and names are escaped exactly as the driver escapes them in node ids.
const test = require('node:test');
const assert = require('node:assert');
const { parseSelector, formatSelector, escapeName, SelectorSyntaxError } = require('../js/selector');
const { encode, decode } = require('../js/contract');

// [canonical text, the message's tokens (defaults left out)]
const ROUND_TRIPS = [
  ['', []],
  ['*', [{}]],
  ['button', [{ name: 'button' }]],
  ['window>pane button', [{ name: 'window' }, { combinator: 'CHILD', name: 'pane' }, { name: 'button' }]],
  ['a~b', [{ name: 'a' }, { combinator: 'SIBLING', name: 'b' }]],
  ['a+b', [{ name: 'a' }, { combinator: 'NEIGHBOR', name: 'b' }]],
  ['>a', [{ combinator: 'CHILD', name: 'a' }]],
  ['~a', [{ combinator: 'SIBLING', name: 'a' }]],
  ['+a', [{ combinator: 'NEIGHBOR', name: 'a' }]],
  ['[name]', [{ attributes: [{ attribute: 'name' }] }]],
  ['[name="OK"]', [{ attributes: [{ attribute: 'name', attributeMatchRule: 'EQUALS', attributeValue: 'OK' }] }]],
  ['[name^="O"]', [{ attributes: [{ attribute: 'name', attributeMatchRule: 'PREFIX', attributeValue: 'O' }] }]],
  ['[name*="K"]', [{ attributes: [{ attribute: 'name', attributeMatchRule: 'INFIX', attributeValue: 'K' }] }]],
  ['[name$="K"]', [{ attributes: [{ attribute: 'name', attributeMatchRule: 'SUFFIX', attributeValue: 'K' }] }]],
  ['[name~="OK"]', [{ attributes: [{ attribute: 'name', attributeMatchRule: 'WORDMATCH', attributeValue: 'OK' }] }]],
  ['[level>=2]', [{ attributes: [{ attribute: 'level', attributeMatchRule: 'GTE', attributeValue: '2' }] }]],
  ['[level<=-3]', [{ attributes: [{ attribute: 'level', attributeMatchRule: 'LTE', attributeValue: '-3' }] }]],
  ['[level>="2x"]', [{ attributes: [{ attribute: 'level', attributeMatchRule: 'GTE', attributeValue: '2x' }] }]],
  ['[@width>=100][@x<=5]', [{ attributes: [
    { attribute: 'width', attributeMatchRule: 'GTE', attributeValue: '100', isDerivedAttribute: true },
    { attribute: 'x', attributeMatchRule: 'LTE', attributeValue: '5', isDerivedAttribute: true }] }]],
  ['[@depth]', [{ attributes: [{ attribute: 'depth', isDerivedAttribute: true }] }]],
  ['["odd key"="a\\"b\\\\c"]', [{ attributes: [{ attribute: 'odd key', attributeMatchRule: 'EQUALS', attributeValue: 'a"b\\c' }] }]],
  ['[name="line\\a two"]', [{ attributes: [{ attribute: 'name', attributeMatchRule: 'EQUALS', attributeValue: 'line\ntwo' }] }]],
  ['[name="Grüße ✓"]', [{ attributes: [{ attribute: 'name', attributeMatchRule: 'EQUALS', attributeValue: 'Grüße ✓' }] }]],
  ['[""=""]', [{ attributes: [{ attribute: '', attributeMatchRule: 'EQUALS', attributeValue: '' }] }]],
  [':root', [{ rootMatch: true }]],
  ['window:root', [{ name: 'window', rootMatch: true }]],
  ['a:nth-child(2)', [{ name: 'a', requiredIndex: 2 }]],
  ['a:nth-last-child(1)', [{ name: 'a', requiredIndex: -1 }]],
  ['a:nth-of-type(3)', [{ name: 'a', requiredTypeIndex: 3 }]],
  ['a:nth-last-of-type(2)', [{ name: 'a', requiredTypeIndex: -2 }]],
  ['a[k="v"]:root:nth-child(1):nth-of-type(1)', [{
    name: 'a', rootMatch: true, requiredIndex: 1, requiredTypeIndex: 1,
    attributes: [{ attribute: 'k', attributeMatchRule: 'EQUALS', attributeValue: 'v' }] }]],
  // Node ids, as the driver prints them, are selectors in canonical form.
  [':root>filler:nth-child(1)>label:nth-child(3)', [{ rootMatch: true },
    { combinator: 'CHILD', name: 'filler', requiredIndex: 1 },
    { combinator: 'CHILD', name: 'label', requiredIndex: 3 }]],
  [':root>push\\ button:nth-child(2)', [{ rootMatch: true }, { combinator: 'CHILD', name: 'push button', requiredIndex: 2 }]],
  ['\\31 st', [{ name: '1st' }]],
  ['a\\.b\\*', [{ name: 'a.b*' }]],
  ['tab\\9 x', [{ name: 'tab\tx' }]],
  ['Ärger-_9', [{ name: 'Ärger-_9' }]],
];

function fullToken(t) {
  return {
    combinator: t.combinator || 'DESCENDANT',
    name: t.name || '',
    attributes: (t.attributes || []).map((a) => ({
      attribute: a.attribute,
      attributeMatchRule: a.attributeMatchRule || 'NONE',
      attributeValue: a.attributeValue || '',
      isDerivedAttribute: a.isDerivedAttribute || false,
    })),
    requiredIndex: t.requiredIndex || 0,
    requiredTypeIndex: t.requiredTypeIndex || 0,
    rootMatch: t.rootMatch || false,
  };
}

test('every selector feature round-trips text -> message -> bytes -> message -> text', () => {
  for (const [text, tokens] of ROUND_TRIPS) {
    const message = parseSelector(text);
    assert.deepStrictEqual(message, { token: tokens.map(fullToken) }, text);
    const back = decode('Request.Selector', encode('Request.Selector', message));
    assert.strictEqual(formatSelector(back), text, `through bytes: ${text}`);
    assert.deepStrictEqual(parseSelector(formatSelector(message)), message, `message -> text -> message: ${text}`);
  }
});

test('looser spellings compile to the canonical text', () => {
  const cases = [
    ['window > pane  push_button[name="Submit order"]:nth-child(2)',
      'window>pane push_button[name="Submit order"]:nth-child(2)'],
    ['  a  +  b ~c ', 'a+b~c'],
    ["[ name = 'OK' ]", '[name="OK"]'],
    ['[name=OK]', '[name="OK"]'],
    ['[x>=+5]', '[x>="+5"]'],
    ['*[name]', '[name]'],
    ['a:first-child:last-of-type', 'a:nth-child(1):nth-last-of-type(1)'],
    ['a:last-child:first-of-type', 'a:nth-last-child(1):nth-of-type(1)'],
    ['a:nth-child( 3 )', 'a:nth-child(3)'],
    ['\\61 b', 'ab'],
    ['[name="a\\\nb"]', '[name="ab"]'],
  ];
  for (const [loose, canonical] of cases) {
    assert.strictEqual(formatSelector(parseSelector(loose)), canonical, loose);
  }
});

test('messages print with enum numbers too, and unknown numbers as the engine reads them', () => {
  const message = {
    token: [
      { combinator: 1, name: 'a', attributes: [{ attribute: 'k', attributeMatchRule: 3, attributeValue: 'v' }] },
      { combinator: 9, name: '' },
      { combinator: 2, name: '*' },
    ],
  };
  // An unknown combinator is a descendant; a name "*" is escaped, as in ids.
  assert.strictEqual(formatSelector(message), '>a[k*="v"] *~\\*');
});

test('syntax errors name the fault and point at its column', () => {
  const cases = [
    ['button]', 7, /unexpected "\]"/],
    ['a[name="x"', 11, /expected \] to close the attribute test opened at column 2/],
    ['a[name="x]', 8, /unterminated string/],
    ['a[="x"]', 3, /expected an attribute name/],
    ['a[name=]', 8, /expected a value/],
    ['a[name!="x"]', 7, /expected \] or one of =/],
    ['a:nth-child(0)', 13, /counts from 1/],
    ['a:nth-child(x)', 13, /whole number/],
    ['a:nth-child(1', 14, /expected \)/],
    ['a:nth-child(9999999999)', 13, /does not fit 32 bits/],
    ['a:nth-child(1):nth-last-child(1)', 15, /one :nth-child or :nth-last-child/],
    ['a:hover', 2, /unknown pseudo-class :hover/],
    ['a >', 4, /expected a step after >/],
    ['a > > b', 5, /expected a step/],
    ['a, b', 2, /selector lists/],
    ['a\\', 2, /backslash must escape something/],
    ['#id', 1, /expected a step/],
  ];
  for (const [text, column, reason] of cases) {
    assert.throws(() => parseSelector(text), (error) => {
      assert.ok(error instanceof SelectorSyntaxError, text);
      assert.ok(error instanceof SyntaxError, text);
      assert.strictEqual(error.column, column, `${text}: ${error.message}`);
      assert.match(error.message, reason, text);
      assert.match(error.message, new RegExp(`at column ${column} of selector`));
      // The caret line sits under the offending character.
      const [, shown, caret] = error.message.split('\n');
      assert.strictEqual(shown, `  ${text}`);
      assert.strictEqual(caret.indexOf('^') - 2, column - 1, text);
      return true;
    });
  }
  assert.throws(() => parseSelector(42), TypeError);
});

test('names are escaped as the driver escapes them in node ids', () => {
  // The driver's rule: letters, digits (not first), _ - and non-ASCII stand
  // for themselves; control characters and a leading digit become hex.
  const cases = [
    ['Button', 'Button'], ['push button', 'push\\ button'], ['1st', '\\31 st'],
    ['a1', 'a1'], ['a.b', 'a\\.b'], ['*', '\\*'], ['tab\tx', 'tab\\9 x'],
    ['Grüße', 'Grüße'], ['', ''], ['-x', '-x'], ['del\x7f', 'del\\7f '],
  ];
  for (const [name, escaped] of cases) {
    assert.strictEqual(escapeName(name), escaped, name);
    if (name) assert.strictEqual(parseSelector(escaped).token[0].name, name, escaped);
  }
});
