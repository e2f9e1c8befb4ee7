'use strict';
// The newcomer scripts of the README: each `<!-- script: name -->` comment is
// followed by a ```js block. They are written under build/readme/, inside
// this package, so that `import ... from 'box/promises'` resolves to it.
const fs = require('fs');
const path = require('path');

const root = path.join(__dirname, '..');
const dir = path.join(root, 'build', 'readme');

function readmeScripts() {
  const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
  const scripts = [];
  for (const match of readme.matchAll(/<!-- script: (\S+) -->\n```js\n([\s\S]*?)```/g)) {
    scripts.push({ name: match[1], code: match[2] });
  }
  return scripts;
}

/** Writes the scripts into a fresh build/readme/ and returns { name: file }. */
function writeReadmeScripts() {
  // The folder holds these scripts alone: tsc checks every script in it.
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const files = {};
  for (const { name, code } of readmeScripts()) {
    files[name] = path.join(dir, name);
    fs.writeFileSync(files[name], code);
  }
  return files;
}

module.exports = { readmeScripts, writeReadmeScripts, dir };
