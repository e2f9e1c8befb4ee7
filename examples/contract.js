'use strict';
// The contract's message types for the demos, loaded once from contract/.
const path = require('path');
const protobuf = require('protobufjs');

let root;

/** The type of a contract message by its name below the package ("Request.Finder"). */
function contractType(name) {
  if (!root) {
    const dir = path.join(__dirname, '..', 'contract');
    root = new protobuf.Root();
    root.resolvePath = (origin, target) => path.join(dir, path.basename(target));
    root.loadSync(['common', 'tree_mode', 'guard', 'statechange', 'request', 'response']
      .map((file) => `${file}.proto`));
  }
  return root.lookupType(`com.verevuruz.hub.contract.${name}`);
}

module.exports = { contractType };
