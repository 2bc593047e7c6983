'use strict';
// `require('corvane/framing')`: the framings that serial data comes in, each with its decoders (a
// Node Transform, a WHATWG TransformStream, and what Port's readFrame takes) and, where the
// framing has an encoding, its encoders (lib/framing). It needs no binary.

module.exports = require('./lib/framing');
