'use strict';
// Key names for press(): "Enter", "Control+A", "Shift+Tab", "F5", or any of
// the driver's own virtual-key names ("VK_RETURN"). Translated to the name
// and modifier bits the addon's pressKey takes.

const MODIFIER_BITS = { Shift: 1, Alt: 2, Control: 4, Meta: 8 };
const MODIFIER_ALIASES = {
  shift: 'Shift', alt: 'Alt', option: 'Alt', control: 'Control', ctrl: 'Control',
  meta: 'Meta', win: 'Meta', super: 'Meta', command: 'Meta', cmd: 'Meta',
};
// A modifier pressed on its own.
const MODIFIER_KEYS = { Shift: 'VK_LSHIFT', Alt: 'VK_MENU', Control: 'VK_CONTROL', Meta: 'VK_LWIN' };

const NAMED = {
  Backspace: 'VK_BACK', Tab: 'VK_TAB', Enter: 'VK_RETURN', Return: 'VK_RETURN',
  Pause: 'VK_PAUSE', CapsLock: 'VK_CAPITAL', Escape: 'VK_ESCAPE', Esc: 'VK_ESCAPE',
  Space: 'VK_SPACE', ' ': 'VK_SPACE', PageUp: 'VK_PRIOR', PageDown: 'VK_NEXT',
  End: 'VK_END', Home: 'VK_HOME', ArrowLeft: 'VK_LEFT', ArrowUp: 'VK_UP',
  ArrowRight: 'VK_RIGHT', ArrowDown: 'VK_DOWN', Left: 'VK_LEFT', Up: 'VK_UP',
  Right: 'VK_RIGHT', Down: 'VK_DOWN', PrintScreen: 'VK_SNAPSHOT', Insert: 'VK_INSERT',
  Delete: 'VK_DELETE', Help: 'VK_HELP', ContextMenu: 'VK_APPS', NumLock: 'VK_NUMLOCK',
  ScrollLock: 'VK_SCROLL', Clear: 'VK_CLEAR',
  '-': 'VK_OEM_MINUS', '=': 'VK_OEM_PLUS', ',': 'VK_OEM_COMMA', '.': 'VK_OEM_PERIOD',
  '/': 'VK_OEM_2', ';': 'VK_OEM_1', "'": 'VK_OEM_7', '[': 'VK_OEM_4', ']': 'VK_OEM_6',
  '\\': 'VK_OEM_5', '`': 'VK_OEM_3',
  NumpadMultiply: 'VK_MULTIPLY', NumpadAdd: 'VK_ADD', NumpadSubtract: 'VK_SUBTRACT',
  NumpadDecimal: 'VK_DECIMAL', NumpadDivide: 'VK_DIVIDE',
};
for (let i = 1; i <= 24; i += 1) NAMED[`F${i}`] = `VK_F${i}`;
for (let i = 0; i <= 9; i += 1) {
  NAMED[String(i)] = `VK_${i}`;
  NAMED[`Numpad${i}`] = `VK_NUMPAD${i}`;
}
for (let c = 65; c <= 90; c += 1) {
  const letter = String.fromCharCode(c);
  NAMED[letter] = `VK_${letter}`;
  NAMED[letter.toLowerCase()] = `VK_${letter}`;
}

/** The key names press() accepts besides "VK_..." names and modifiers. */
const KEY_NAMES = Object.keys(NAMED);

/**
 * { key: 'VK_...', modifiers: bits } of a combination such as "Control+Shift+T".
 * Throws a TypeError naming the unknown part.
 */
function parseKeys(combination) {
  if (typeof combination !== 'string' || combination === '') {
    throw new TypeError(`press() takes a key name such as "Enter" or "Control+A", not ${JSON.stringify(combination)}`);
  }
  // "+" alone, or at the end ("Shift++"), is the plus key.
  const parts = combination === '+' ? ['+'] : combination.split(/\+(?!$)/);
  let modifiers = 0;
  const last = parts.pop();
  for (const part of parts) {
    const modifier = MODIFIER_ALIASES[part.toLowerCase()];
    if (!modifier) {
      throw new TypeError(`unknown modifier "${part}" in "${combination}"; modifiers: Shift, Control, Alt, Meta`);
    }
    modifiers |= MODIFIER_BITS[modifier];
  }
  const alone = MODIFIER_ALIASES[last.toLowerCase()];
  let key;
  if (alone) key = MODIFIER_KEYS[alone];
  else if (/^VK_[A-Z0-9_]+$/.test(last)) key = last;
  else if (last === '+') key = 'VK_OEM_PLUS';
  else key = NAMED[last];
  if (!key) {
    throw new TypeError(`unknown key "${last}" in "${combination}"; keys are letters, digits, ` +
      'Enter, Tab, Escape, Backspace, Delete, Insert, Home, End, PageUp, PageDown, ' +
      'ArrowLeft/Up/Right/Down, F1-F24, Space, punctuation, Numpad0-9, or VK_ names');
  }
  return { key, modifiers };
}

module.exports = { parseKeys, KEY_NAMES, MODIFIER_BITS };
