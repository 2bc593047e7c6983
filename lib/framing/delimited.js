'use strict';
// Frames of bytes ended by `delimiter` (a string, taken as UTF-8, or bytes).

const { makeCodec } = require('./codec');
const { DelimiterCore } = require('./delimiter-core');
const { checkBoolean, checkDelimiter, checkMaxLength, checkOptions } = require('./errors');

module.exports = makeCodec({
  name: 'delimited',
  createCore(options, what) {
    const { delimiter, includeDelimiter = false, maxLength } = checkOptions(what, options, ['delimiter', 'includeDelimiter', 'maxLength']);
    return new DelimiterCore({
      name: 'delimited',
      delimiter: checkDelimiter(what, delimiter),
      includeDelimiter: checkBoolean(what, 'includeDelimiter', includeDelimiter),
      maxLength: checkMaxLength(what, maxLength),
      frameOf: (bytes) => bytes,
    });
  },
});
