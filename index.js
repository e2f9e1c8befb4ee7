'use strict';
// What require() of the repository root returns: the native addon's exports.
//
// The addon is looked up, in order: the file named by BOX_ADDON_PATH (for
// other builds, such as a debug one), then the release build of
// scripts/build.sh.
const fs = require('fs');
const path = require('path');

const candidates = [
  process.env.BOX_ADDON_PATH,
  path.join(__dirname, 'build', 'release', 'addon', 'automationnative.node'),
].filter(Boolean);

const found = candidates.find((file) => fs.existsSync(file));
if (!found) {
  const checkout = fs.existsSync(path.join(__dirname, '.git'));
  throw new Error(
    `automationnative.node not found (looked for ${candidates.join(', ')}); ` +
      (checkout
        ? 'build it with `bash scripts/build.sh release` or set BOX_ADDON_PATH'
        : 'build it with `npx box build` (the install step npm skipped), or set BOX_ADDON_PATH'));
}

// The widget recognizer and the OCR run OpenMP loops next to Node's own
// threads; spinning workers would take the cores the event loop needs. The
// OpenMP run time reads this once, when the addon loads it.
if (process.env.OMP_WAIT_POLICY === undefined) {
  process.env.OMP_WAIT_POLICY = 'passive';
}

module.exports = require(path.resolve(found));
