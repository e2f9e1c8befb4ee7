'use strict';
// Shared by the JS tests: the addon, the contract messages, and a small PNG
// reader and writer (8-bit RGBA, what the addon writes and the sim reads).
const path = require('path');
const zlib = require('zlib');
const protobuf = require('protobufjs');
const { encodePng } = require('../examples/png');

const root = path.join(__dirname, '..');

// These tests script the simulated desktop: a DISPLAY in the environment must
// not switch them (or the processes they start) to the real one.
process.env.BOX_PLATFORM ||= 'sim';

function loadBox() {
  return require(root);
}

let contract;
function contractRoot() {
  if (!contract) {
    const dir = path.join(root, 'contract');
    const r = new protobuf.Root();
    r.resolvePath = (origin, target) => path.join(dir, path.basename(target));
    r.loadSync(['common', 'tree_mode', 'guard', 'statechange', 'request', 'response']
      .map((name) => `${name}.proto`));
    contract = r;
  }
  return contract;
}

function messageType(name) {
  return contractRoot().lookupType(`com.verevuruz.hub.contract.${name}`);
}

function decodeApplication(buffer) {
  const type = messageType('Response.Application');
  return type.toObject(type.decode(buffer), { defaults: true });
}

/** { width, height, pixel(x, y) -> 0xAARRGGBB } of an 8-bit RGBA PNG. */
function decodePng(bytes) {
  let at = 8;
  let width = 0;
  let height = 0;
  const idat = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[9] !== 6 || data[12] !== 0) {
        throw new Error('only 8-bit RGBA, not interlaced');
      }
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * 4;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let i = 0; i < stride; i++) {
      const value = raw[y * (stride + 1) + 1 + i];
      const left = i >= 4 ? out[y * stride + i - 4] : 0;
      const up = y > 0 ? out[(y - 1) * stride + i] : 0;
      const upLeft = i >= 4 && y > 0 ? out[(y - 1) * stride + i - 4] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const pa = Math.abs(p - left);
        const pb = Math.abs(p - up);
        const pc = Math.abs(p - upLeft);
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      out[y * stride + i] = (value + predicted) & 0xff;
    }
  }
  return {
    width,
    height,
    pixel(x, y) {
      const i = y * stride + x * 4;
      return ((out[i + 3] << 24) | (out[i] << 16) | (out[i + 1] << 8) | out[i + 2]) >>> 0;
    },
  };
}

module.exports = { root, loadBox, messageType, decodeApplication, encodePng, decodePng };
