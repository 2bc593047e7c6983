'use strict';
// corvane/framing: the framings that programs read serial data in, each a codec whose decoders
// (a Node Transform, a WHATWG TransformStream, and the object the Port's readFrame takes) drive
// one decoding core (codec.js).

module.exports = {
  lines: require('./lines'),
  delimited: require('./delimited'),
  fixedLength: require('./fixed-length'),
  idleGap: require('./idle-gap'),
  lengthPrefixed: require('./length-prefixed'),
  regex: require('./regex'),
  slip: require('./slip'),
  cobs: require('./cobs'),
};
