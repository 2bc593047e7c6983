'use strict';
// Frames of bytes ended by `delimiter` (a string, taken as UTF-8, or bytes).

const { makeCodec } = require('./codec');
const { DelimiterCore } = require('./delimiter-core');
const { argumentError, checkBoolean, checkMaxLength, checkOptions, frameBytes } = require('./errors');

module.exports = makeCodec({
  name: 'delimited',
  createCore(options, what) {
    const { delimiter, includeDelimiter = false, maxLength } = checkOptions(what, options, ['delimiter', 'includeDelimiter', 'maxLength']);
    if (!(typeof delimiter === 'string' || delimiter instanceof Uint8Array) || delimiter.length === 0) {
      throw argumentError(`"delimiter" of ${what} must be a non-empty string or Uint8Array`);
    }
    return new DelimiterCore({
      name: 'delimited',
      delimiter: Buffer.from(frameBytes(what, delimiter)),
      includeDelimiter: checkBoolean(what, 'includeDelimiter', includeDelimiter),
      maxLength: checkMaxLength(what, maxLength),
      frameOf: (bytes) => bytes,
    });
  },
});
