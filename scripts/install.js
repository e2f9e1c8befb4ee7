#!/usr/bin/env node
'use strict';
// The package's install step: builds the addon from the shipped sources into
// build/release/addon/automationnative.node, where index.js looks for it.
//
//   node scripts/install.js          (npm runs it on install; `npx box build` too)
//
// - In a git checkout it builds nothing: scripts/build.sh is the way there.
// - BOX_ADDON_PATH naming an existing addon: that file is copied instead of
//   building (a build made elsewhere from the same sources).
// - Before building, the Debian packages the build needs are checked, and
//   every missing one is named in one message with the command that installs
//   them.
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const root = path.join(__dirname, '..');
const target = path.join(root, 'build', 'release', 'addon', 'automationnative.node');

// What the addon's build needs on Debian 12, by the command or file that
// shows it is there.
const BUILD_PACKAGES = [
  'build-essential', 'cmake', 'ninja-build', 'pkg-config',
  'libprotobuf-dev', 'protobuf-compiler',
  'libopencv-core-dev', 'libopencv-imgproc-dev',
  'libtesseract-dev', 'libleptonica-dev', 'tesseract-ocr-eng',
  'libpng-dev', 'zlib1g-dev', 'nlohmann-json3-dev', 'libpcre2-dev',
  // The real Linux desktop: X11, XTest, XKB and AT-SPI.
  'libx11-dev', 'libxext-dev', 'libxrender-dev', 'libxtst-dev', 'libxkbcommon-x11-dev',
  'libatspi2.0-dev',
];

/**
 * The packages of `wanted` that dpkg does not list as installed; null where
 * there is no dpkg (not Debian: the build is tried as it is).
 */
function missingPackages(wanted = BUILD_PACKAGES, query = dpkgQuery) {
  const installed = query(wanted);
  if (installed === null) return null;
  return wanted.filter((p) => !installed.has(p));
}

function dpkgQuery(packages) {
  const result = spawnSync('dpkg-query', ['-W', '-f=${Package} ${Status}\\n', ...packages], { encoding: 'utf8' });
  if (result.error) return null;
  const installed = new Set();
  for (const line of result.stdout.split('\n')) {
    const [name, ...status] = line.split(' ');
    if (status.join(' ') === 'install ok installed') installed.add(name.split(':')[0]);
  }
  return installed;
}

function missingMessage(missing) {
  return `box: the addon cannot be built: ${missing.length} Debian package${missing.length > 1 ? 's are' : ' is'} missing: ` +
    `${missing.join(' ')}\n  install them with: sudo apt-get install ${missing.join(' ')}\n` +
    '  then run: npx box build';
}

// Node's own headers: beside the running Node (a Node installed from a
// tarball or NodeSource), or Debian's libnode-dev.
function nodeHeaders() {
  const candidates = [
    path.join(path.dirname(process.execPath), '..', 'include', 'node'),
    '/usr/include/node',
    '/usr/local/include/node',
  ];
  return candidates.find((dir) => fs.existsSync(path.join(dir, 'node_api.h')));
}

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { stdio: 'inherit', ...options });
  if (result.error) throw new Error(`${command}: ${result.error.message}`);
  if (result.status !== 0) throw new Error(`${command} ${args.join(' ')} failed (exit ${result.status})`);
}

function build() {
  const missing = missingPackages();
  if (missing && missing.length) throw new Error(missingMessage(missing));
  const headers = nodeHeaders();
  if (!headers) {
    throw new Error('box: the addon cannot be built: Node\'s headers (node_api.h) are missing; ' +
      'install the Debian package libnode-dev, or use a Node that ships include/node');
  }
  const addonApi = path.dirname(require.resolve('node-addon-api/package.json', { paths: [root] }));
  const buildDir = path.join(root, 'build', 'release');
  run('cmake', ['-S', root, '-B', buildDir, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=Release',
    '-DBOX_BUILD_TESTS=OFF', '-DBOX_BUILD_BENCH=OFF', '-DBOX_BUILD_ADDON=ON',
    `-DNODE_API_INCLUDE_DIR=${headers}`, `-DNODE_ADDON_API_DIR=${addonApi}`]);
  run('cmake', ['--build', buildDir, '--target', 'automationnative', '-j', String(require('os').cpus().length || 2)]);
}

function main() {
  if (fs.existsSync(path.join(root, '.git'))) {
    console.log('box: a git checkout: build the addon with `bash scripts/build.sh release`');
    return;
  }
  const prebuilt = process.env.BOX_ADDON_PATH;
  if (prebuilt && fs.existsSync(prebuilt)) {
    fs.mkdirSync(path.dirname(target), { recursive: true });
    fs.copyFileSync(prebuilt, target);
    console.log(`box: using the addon built at ${prebuilt}`);
    return;
  }
  const started = Date.now();
  console.log('box: building the addon from source (a few minutes)');
  build();
  console.log(`box: built ${path.relative(process.cwd(), target)} in ${Math.round((Date.now() - started) / 1000)} s`);
}

if (require.main === module) {
  try {
    main();
  } catch (error) {
    console.error(error.message);
    process.exit(1);
  }
}

module.exports = { missingPackages, missingMessage, BUILD_PACKAGES, main, build };
