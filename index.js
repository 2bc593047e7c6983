'use strict';
// Loads the corvane binary and exports its eleven functions unchanged, with the Port layer
// (lib/) built on them: Port, createPortPair, watch and AbortError.
//
// Order: the prebuilt DLL that the package ships, then a local build of the Windows DLL. The
// native build on the simulated platform (build/native) exists for the test suite only and is
// never loaded from here: on any platform other than Windows x64 loading fails with one Error
// that says which platform this is and which one is supported.

const fs = require('node:fs');
const path = require('node:path');

const SUPPORTED = 'win32-x64';

function binaryCandidates() {
  return [
    path.join(__dirname, 'prebuilds', SUPPORTED, 'corvane.node'),
    path.join(__dirname, 'build', 'win32', 'corvane.node'),
  ];
}

function loadBinary() {
  const target = `${process.platform}-${process.arch}`;
  if (target !== SUPPORTED) {
    throw new Error(
      `corvane does not support ${target} (platform ${process.platform}, architecture ${process.arch}): ` +
        'it runs on Windows x64 (win32-x64) only',
    );
  }
  const candidates = binaryCandidates();
  const found = candidates.find((file) => fs.existsSync(file));
  if (!found) {
    throw new Error(
      `corvane has no binary: neither ${candidates.join(' nor ')} exists; ` +
        'reinstall the package, or build the DLL with `npm run build -- win32`',
    );
  }
  // A binary that is there but does not load (damaged, wrong architecture) is reported as it is,
  // not hidden by trying the next one.
  return require(found);
}

const binary = loadBinary();

// One assignment a name, in the binary's order, so that ECMAScript modules can import each by name
// (`import { open } from 'corvane'`): Node.js finds the names of a CommonJS module in its source.
exports.set = binary.set;
exports.get = binary.get;
exports.getBaudRate = binary.getBaudRate;
exports.open = binary.open;
exports.update = binary.update;
exports.close = binary.close;
exports.flush = binary.flush;
exports.drain = binary.drain;
exports.write = binary.write;
exports.read = binary.read;
exports.list = binary.list;

// The Port layer, built over the same functions.
const api = require('./lib/api.js').createApi(binary);
exports.Port = api.Port;
exports.AbortError = api.AbortError;
exports.createPortPair = api.createPortPair;
exports.watch = api.watch;
