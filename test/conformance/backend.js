'use strict';
// The backend under test, chosen by BOX_PLATFORM as the addon chooses it
// (the simulated desktop when unset). Each backend's fixture is
// backends/<name>.js; README.md says what a fixture must offer.
const name = process.env.BOX_PLATFORM || 'sim';
let backend;
try {
  backend = require(`./backends/${name}`);
} catch (error) {
  if (error.code !== 'MODULE_NOT_FOUND' || !error.message.includes(`backends/${name}`)) throw error;
  throw new Error(`no conformance fixture for the backend "${name}" (test/conformance/backends/)`);
}
const { differences } = require('./differences');

/** The value of the difference table's row `name` for the backend under test. */
function differ(name) {
  const row = differences.find((r) => r.name === name);
  if (!row) throw new Error(`no difference row "${name}"`);
  return backend.name in row.values ? row.values[backend.name] : row.values.default;
}

module.exports = { backend, differ, options: { skip: backend.skip } };
