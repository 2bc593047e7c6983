'use strict';
// corvane's eleven functions, unchanged from the binary for this platform (see loader.js).

module.exports = require('./loader.js').loadBinary();
