'use strict';
// The contract's message types (contract/*.proto), loaded once, and the
// conversions between plain objects and the bytes the addon takes and gives.
// Nothing outside js/ needs to know message names, enum numbers or
// ArrayBuffers.
const path = require('path');
const protobuf = require('protobufjs');

const PACKAGE = 'com.verevuruz.hub.contract';
const FILES = ['common', 'tree_mode', 'guard', 'statechange', 'request', 'response'];

let root;

function contractRoot() {
  if (!root) {
    const dir = path.join(__dirname, '..', 'contract');
    const r = new protobuf.Root();
    // The files import each other by bare name; they all live in one folder.
    r.resolvePath = (origin, target) => path.join(dir, path.basename(target));
    r.loadSync(FILES.map((name) => `${name}.proto`));
    root = r;
  }
  return root;
}

/** The type of a contract message by its name below the package ("Request.Finder"). */
function messageType(name) {
  return contractRoot().lookupType(`${PACKAGE}.${name}`);
}

/** The values of a contract enum by its name below the package ("Request.GuardType"). */
function enumValues(name) {
  return contractRoot().lookupEnum(`${PACKAGE}.${name}`).values;
}

// The addon reads ArrayBuffer contents only (a Buffer is refused there), so
// encoded bytes are copied into an ArrayBuffer of their own.
function toArrayBuffer(bytes) {
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
}

/** Serialized `object` (protobufjs's fromObject form) as an ArrayBuffer. */
function encode(typeName, object) {
  const type = messageType(typeName);
  return toArrayBuffer(type.encode(type.fromObject(object)).finish());
}

/** Serialized `object` as a Uint8Array (for nesting inside another message). */
function encodeBytes(typeName, object) {
  const type = messageType(typeName);
  return type.encode(type.fromObject(object)).finish();
}

/** A plain object of the message in `bytes`; enums as names, defaults filled. */
function decode(typeName, bytes) {
  const type = messageType(typeName);
  const view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes;
  return type.toObject(type.decode(view), {
    defaults: true, enums: String, longs: Number, bytes: Buffer, oneofs: true,
  });
}

module.exports = { messageType, enumValues, encode, encodeBytes, decode, toArrayBuffer };
