'use strict';
// The textual selector syntax: CSS-like text compiled to the plain-object form
// of a Request.Selector, and printed back. The printed form of a node path is
// exactly the node id the driver answers (":root>Pane:nth-child(2)>Edit:nth-child(1)"),
// so an id from find() or a printed tree can be pasted back as a selector.
//
//   step        name or *, then any of: [attribute tests] :root :nth-child(n)
//               :nth-last-child(n) :nth-of-type(n) :nth-last-of-type(n)
//               (:first-child, :last-child, :first-of-type, :last-of-type too)
//   combinator  blank (descendant), > (child), ~ (any following sibling),
//               + (the next sibling); a selector may start with one
//   test        [key] [key="v"] [key^="v"] [key*="v"] [key$="v"] [key~="v"]
//               [key>=10] [key<=10]; [@key...] tests a derived attribute
//               (x, y, width, height of the box, and the driver's extras)
//
// Printing is canonical: no blanks around >, ~ and +; names escaped the way
// the driver escapes them in node ids; values quoted, except whole numbers
// in >= and <= tests. text -> message -> text is the identity on canonical
// text, and message -> text -> message on every message.

const RULES = ['NONE', 'EQUALS', 'PREFIX', 'INFIX', 'SUFFIX', 'WORDMATCH', 'GTE', 'LTE'];
const OPERATOR_OF_RULE = {
  EQUALS: '=', PREFIX: '^=', INFIX: '*=', SUFFIX: '$=', WORDMATCH: '~=', GTE: '>=', LTE: '<=',
};
const RULE_OF_OPERATOR = Object.fromEntries(Object.entries(OPERATOR_OF_RULE).map(([r, o]) => [o, r]));
const COMBINATORS = ['DESCENDANT', 'CHILD', 'SIBLING', 'NEIGHBOR'];
const COMBINATOR_TEXT = { DESCENDANT: ' ', CHILD: '>', SIBLING: '~', NEIGHBOR: '+' };
const COMBINATOR_OF_CHAR = { '>': 'CHILD', '~': 'SIBLING', '+': 'NEIGHBOR' };

/** A selector that does not parse; `column` is 1-based. */
class SelectorSyntaxError extends SyntaxError {
  constructor(reason, text, column) {
    const caret = `${' '.repeat(column - 1)}^`;
    super(`${reason} at column ${column} of selector\n  ${text}\n  ${caret}`);
    this.name = 'SelectorSyntaxError';
    this.reason = reason;
    this.selector = text;
    this.column = column;
  }
}

const isBlank = (c) => c === ' ' || c === '\t' || c === '\n' || c === '\r' || c === '\f';
const isHex = (c) => /^[0-9a-fA-F]$/.test(c);
// Characters that stand for themselves in a name (what the driver's node ids
// leave unescaped): ASCII letters, digits, '_', '-', and everything above ASCII.
const isNameChar = (c) => /^[A-Za-z0-9_-]$/.test(c) || c.codePointAt(0) >= 0x80;

class Parser {
  constructor(text) {
    this.text = text;
    this.at = 0;
  }

  fail(reason, at = this.at) {
    throw new SelectorSyntaxError(reason, this.text, at + 1);
  }

  peek(offset = 0) {
    return this.text[this.at + offset];
  }

  done() {
    return this.at >= this.text.length;
  }

  skipBlanks() {
    const start = this.at;
    while (!this.done() && isBlank(this.peek())) this.at += 1;
    return this.at > start;
  }

  describe(c) {
    return c === undefined ? 'end of text' : JSON.stringify(c);
  }

  // A backslash escape: hex digits (1 to 6, then one optional blank) give a
  // code point; any other character stands for itself.
  escape() {
    const start = this.at;
    this.at += 1;
    if (this.done()) this.fail('a backslash must escape something', start);
    let hex = '';
    while (hex.length < 6 && !this.done() && isHex(this.peek())) {
      hex += this.peek();
      this.at += 1;
    }
    if (hex) {
      if (!this.done() && isBlank(this.peek())) this.at += 1;
      const code = parseInt(hex, 16);
      if (code > 0x10ffff) this.fail('the escaped code point is out of range', start);
      return String.fromCodePoint(code);
    }
    const c = String.fromCodePoint(this.text.codePointAt(this.at));
    this.at += c.length;
    return c;
  }

  name() {
    let out = '';
    while (!this.done()) {
      const c = this.peek();
      if (c === '\\') out += this.escape();
      else if (isNameChar(c)) {
        const full = String.fromCodePoint(this.text.codePointAt(this.at));
        out += full;
        this.at += full.length;
      } else break;
    }
    return out;
  }

  quoted() {
    const quote = this.peek();
    const start = this.at;
    this.at += 1;
    let out = '';
    for (;;) {
      if (this.done()) this.fail(`unterminated string: expected a closing ${quote}`, start);
      const c = this.peek();
      if (c === quote) {
        this.at += 1;
        return out;
      }
      if (c === '\\') {
        if (this.peek(1) === '\n') this.at += 2;
        else out += this.escape();
      } else {
        out += c;
        this.at += 1;
      }
    }
  }

  integer(what) {
    const start = this.at;
    const match = /^[+-]?\d+/.exec(this.text.slice(this.at));
    if (!match) this.fail(`expected a whole number for ${what}`);
    this.at += match[0].length;
    const value = Number(match[0]);
    if (!Number.isSafeInteger(value) || value < -0x80000000 || value > 0x7fffffff) {
      this.fail(`${match[0]} does not fit 32 bits`, start);
    }
    return value;
  }

  attribute(token) {
    const open = this.at;
    this.at += 1; // '['
    this.skipBlanks();
    const test = { attribute: '', attributeMatchRule: 'NONE', attributeValue: '', isDerivedAttribute: false };
    if (this.peek() === '@') {
      test.isDerivedAttribute = true;
      this.at += 1;
    }
    const keyAt = this.at;
    if (this.peek() === '"' || this.peek() === "'") test.attribute = this.quoted();
    else test.attribute = this.name();
    if (this.at === keyAt) this.fail(`expected an attribute name, found ${this.describe(this.peek())}`);
    this.skipBlanks();
    if (this.peek() !== ']') {
      const operatorAt = this.at;
      const two = this.text.slice(this.at, this.at + 2);
      let operator;
      if (RULE_OF_OPERATOR[two] && two !== '=') operator = two;
      else if (this.peek() === '=') operator = '=';
      if (!operator) {
        this.fail(`expected ] or one of = ^= *= $= ~= >= <=, found ${this.describe(this.peek())}`, operatorAt);
      }
      this.at += operator.length;
      test.attributeMatchRule = RULE_OF_OPERATOR[operator];
      this.skipBlanks();
      const valueAt = this.at;
      if (this.peek() === '"' || this.peek() === "'") {
        test.attributeValue = this.quoted();
      } else {
        const match = /^[+-]?\d+(?![A-Za-z0-9_-])/.exec(this.text.slice(this.at));
        if (match) {
          test.attributeValue = match[0];
          this.at += match[0].length;
        } else {
          test.attributeValue = this.name();
        }
        if (this.at === valueAt) this.fail(`expected a value, found ${this.describe(this.peek())}`);
      }
      this.skipBlanks();
    }
    if (this.peek() !== ']') this.fail(`expected ] to close the attribute test opened at column ${open + 1}, found ${this.describe(this.peek())}`);
    this.at += 1;
    token.attributes.push(test);
  }

  pseudo(token, seen) {
    const start = this.at;
    this.at += 1; // ':'
    const name = /^[a-z-]+/.exec(this.text.slice(this.at));
    if (!name) this.fail('expected a pseudo-class name after :', start);
    this.at += name[0].length;
    const kind = name[0];
    const once = (group) => {
      if (seen.has(group)) this.fail(`a step takes one ${group === 'index' ? ':nth-child or :nth-last-child' : ':nth-of-type or :nth-last-of-type'}`, start);
      seen.add(group);
    };
    const argument = () => {
      if (this.peek() !== '(') this.fail(`:${kind} takes a number in parentheses, as :${kind}(2)`);
      this.at += 1;
      this.skipBlanks();
      const numberAt = this.at;
      const n = this.integer(`:${kind}`);
      if (n < 1) this.fail(`:${kind} counts from 1`, numberAt);
      this.skipBlanks();
      if (this.peek() !== ')') this.fail(`expected ) after the number of :${kind}, found ${this.describe(this.peek())}`);
      this.at += 1;
      return n;
    };
    switch (kind) {
      case 'root':
        if (token.rootMatch) this.fail(':root appears twice in one step', start);
        token.rootMatch = true;
        return;
      case 'nth-child': once('index'); token.requiredIndex = argument(); return;
      case 'nth-last-child': once('index'); token.requiredIndex = -argument(); return;
      case 'first-child': once('index'); token.requiredIndex = 1; return;
      case 'last-child': once('index'); token.requiredIndex = -1; return;
      case 'nth-of-type': once('type'); token.requiredTypeIndex = argument(); return;
      case 'nth-last-of-type': once('type'); token.requiredTypeIndex = -argument(); return;
      case 'first-of-type': once('type'); token.requiredTypeIndex = 1; return;
      case 'last-of-type': once('type'); token.requiredTypeIndex = -1; return;
      default:
        this.fail(`unknown pseudo-class :${kind} (known: :root, :nth-child, :nth-last-child, :nth-of-type, :nth-last-of-type, :first-child, :last-child, :first-of-type, :last-of-type)`, start);
    }
  }

  step(combinator) {
    const start = this.at;
    const token = {
      combinator, name: '', attributes: [], requiredIndex: 0, requiredTypeIndex: 0, rootMatch: false,
    };
    if (this.peek() === '*') {
      this.at += 1;
    } else {
      token.name = this.name();
    }
    const seen = new Set();
    for (;;) {
      const c = this.peek();
      if (c === '[') this.attribute(token);
      else if (c === ':') this.pseudo(token, seen);
      else break;
    }
    if (this.at === start) {
      this.fail(`expected a step (a name, *, [test] or :pseudo-class), found ${this.describe(this.peek())}`);
    }
    return token;
  }

  selector() {
    const tokens = [];
    this.skipBlanks();
    if (this.done()) return { token: tokens };
    let combinator = 'DESCENDANT';
    if (COMBINATOR_OF_CHAR[this.peek()]) {
      combinator = COMBINATOR_OF_CHAR[this.peek()];
      this.at += 1;
      this.skipBlanks();
    }
    for (;;) {
      tokens.push(this.step(combinator));
      const blank = this.skipBlanks();
      if (this.done()) break;
      const c = this.peek();
      if (COMBINATOR_OF_CHAR[c]) {
        combinator = COMBINATOR_OF_CHAR[c];
        this.at += 1;
        this.skipBlanks();
        if (this.done()) this.fail(`expected a step after ${c}`);
      } else if (blank) {
        combinator = 'DESCENDANT';
      } else if (c === ',') {
        this.fail('selector lists (a, b) are not supported: one selector at a time');
      } else {
        this.fail(`unexpected ${this.describe(c)}`);
      }
    }
    return { token: tokens };
  }
}

/**
 * The Request.Selector (protobufjs object form, enums as names) of `text`.
 * Throws a SelectorSyntaxError pointing at the column of the fault.
 */
function parseSelector(text) {
  if (typeof text !== 'string') {
    throw new TypeError(`a selector is a string, not ${text === null ? 'null' : typeof text}`);
  }
  return new Parser(text).selector();
}

// The driver's escaping of names in node ids, character for character.
function escapeName(name) {
  let out = '';
  let first = true;
  for (const c of name) {
    const code = c.codePointAt(0);
    const digit = c >= '0' && c <= '9';
    if (code >= 0x80 || /^[A-Za-z_-]$/.test(c) || (digit && !first)) out += c;
    else if (code < 0x20 || code === 0x7f || digit) out += `\\${code.toString(16)} `;
    else out += `\\${c}`;
    first = false;
  }
  return out;
}

function quote(value) {
  let out = '"';
  for (const c of value) {
    const code = c.codePointAt(0);
    if (c === '"' || c === '\\') out += `\\${c}`;
    else if (code < 0x20 || code === 0x7f) out += `\\${code.toString(16)} `;
    else out += c;
  }
  return `${out}"`;
}

function enumName(value, names) {
  if (typeof value === 'string') return value;
  return names[value || 0] || String(value);
}

function formatTest(test) {
  const rule = enumName(test.attributeMatchRule, RULES);
  const key = test.attribute || '';
  const plainKey = /^[A-Za-z_][A-Za-z0-9_-]*$/.test(key) ? key : quote(key);
  let out = `[${test.isDerivedAttribute ? '@' : ''}${plainKey}`;
  if (rule !== 'NONE' && OPERATOR_OF_RULE[rule]) {
    const value = test.attributeValue || '';
    const bare = (rule === 'GTE' || rule === 'LTE') && /^-?\d+$/.test(value);
    out += OPERATOR_OF_RULE[rule] + (bare ? value : quote(value));
  }
  return `${out}]`;
}

function formatStep(token) {
  let out = token.name ? escapeName(token.name) : '';
  for (const test of token.attributes || []) out += formatTest(test);
  if (token.rootMatch) out += ':root';
  const index = token.requiredIndex || 0;
  if (index > 0) out += `:nth-child(${index})`;
  else if (index < 0) out += `:nth-last-child(${-index})`;
  const typeIndex = token.requiredTypeIndex || 0;
  if (typeIndex > 0) out += `:nth-of-type(${typeIndex})`;
  else if (typeIndex < 0) out += `:nth-last-of-type(${-typeIndex})`;
  return out || '*';
}

/** The canonical text of a Request.Selector (object form; enums as names or numbers). */
function formatSelector(selector) {
  const tokens = (selector && (selector.token || selector.tokens)) || [];
  let out = '';
  tokens.forEach((token, i) => {
    const combinator = enumName(token.combinator, COMBINATORS);
    if (i > 0) out += COMBINATOR_TEXT[combinator] || ' ';
    else if (combinator !== 'DESCENDANT') out += COMBINATOR_TEXT[combinator];
    out += formatStep(token);
  });
  return out;
}

module.exports = { parseSelector, formatSelector, escapeName, SelectorSyntaxError };
