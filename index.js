'use strict';
// Loads the corvane binary and exports its fourteen functions unchanged, with the Port layer
// (lib/) built on them: Port, createPortPair, watch, waitFor and AbortError.
//
// The binary is the one for this platform (loader.js): Windows x64, Linux x64 or Linux arm64.

const { loadBinary } = require('./loader.js');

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
exports.sendBreak = binary.sendBreak;
exports.waitLines = binary.waitLines;
exports.getQueued = binary.getQueued;

// The Port layer, built over the same functions.
const api = require('./lib/api.js').createApi(binary);
exports.Port = api.Port;
exports.AbortError = api.AbortError;
exports.createPortPair = api.createPortPair;
exports.watch = api.watch;
exports.waitFor = api.waitFor;
