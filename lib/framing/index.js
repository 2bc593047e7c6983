'use strict';
// corvane/framing: the framings that programs read serial data in, each a codec whose decoders
// (a Node Transform, a WHATWG TransformStream, and the object the Port's readFrame takes) drive
// one decoding core (codec.js).

const lines = require('./lines');
const delimited = require('./delimited');
const fixedLength = require('./fixed-length');
const idleGap = require('./idle-gap');
const lengthPrefixed = require('./length-prefixed');
const regex = require('./regex');
const slip = require('./slip');
const cobs = require('./cobs');

// Names alone, so that ECMAScript modules can import each by name.
module.exports = { lines, delimited, fixedLength, idleGap, lengthPrefixed, regex, slip, cobs };
