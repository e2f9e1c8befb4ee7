'use strict';
// The package's install step: which Debian packages the addon's build needs,
// and the one message that names every missing one.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { root } = require('./helpers');
const { missingPackages, missingMessage, BUILD_PACKAGES } = require('../scripts/install');

test('every missing package is named in one message, with the command that installs them', () => {
  const installed = new Set(BUILD_PACKAGES.filter((p) => p !== 'cmake' && p !== 'libpng-dev'));
  const missing = missingPackages(BUILD_PACKAGES, () => installed);
  assert.deepStrictEqual(missing, ['cmake', 'libpng-dev']);
  const message = missingMessage(missing);
  assert.strictEqual(message.split('\n')[0],
    'box: the addon cannot be built: 2 Debian packages are missing: cmake libpng-dev');
  assert.match(message, /sudo apt-get install cmake libpng-dev\n {2}then run: npx box build$/);
  assert.match(missingMessage(['cmake']), /1 Debian package is missing: cmake/);
  assert.deepStrictEqual(missingPackages(BUILD_PACKAGES, () => new Set(BUILD_PACKAGES)), []);
  assert.strictEqual(missingPackages(BUILD_PACKAGES, () => null), null, 'no dpkg: not checked');
});

test('the packages the install step asks for are those scripts/install-deps.sh installs', () => {
  const script = fs.readFileSync(path.join(root, 'scripts', 'install-deps.sh'), 'utf8');
  const listed = new Set(script.slice(script.indexOf('packages=('), script.indexOf('\n)\n'))
    .replace(/#.*$/gm, '').split(/\s+/));
  for (const p of BUILD_PACKAGES) assert.ok(listed.has(p), `${p} is not in install-deps.sh`);
  // This machine was set up by install-deps.sh: nothing is missing.
  assert.deepStrictEqual(missingPackages(), []);
});
