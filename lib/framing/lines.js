'use strict';
// Lines of text: frames ended by `delimiter` ('\n' by default), decoded as `encoding` ('utf8').

const { endingWith, makeCodec } = require('./codec');
const { DelimiterCore } = require('./delimiter-core');
const { argumentError, bytesOf, checkBoolean, checkDelimiter, checkMaxLength, checkOptions } = require('./errors');

const KEYS = ['delimiter', 'encoding', 'includeDelimiter', 'maxLength'];

function lineOptions(options, what) {
  const { delimiter = '\n', encoding = 'utf8', includeDelimiter = false, maxLength } = checkOptions(what, options, KEYS);
  if (!Buffer.isEncoding(encoding)) throw argumentError('ERR_INVALID_ARG_VALUE', `"encoding" of ${what} must be an encoding of Buffer, such as 'utf8', not ${String(encoding)}`);
  return {
    delimiter: checkDelimiter(what, delimiter, encoding),
    encoding,
    includeDelimiter: checkBoolean(what, 'includeDelimiter', includeDelimiter),
    maxLength: checkMaxLength(what, maxLength),
  };
}

module.exports = makeCodec({
  name: 'lines',
  createCore(options, what) {
    const checked = lineOptions(options, what);
    return new DelimiterCore({ name: 'lines', ...checked, frameOf: (bytes) => bytes.toString(checked.encoding) });
  },
  encoding(options, what) {
    const { delimiter, encoding } = lineOptions(options, what);
    return (line) => Buffer.concat([bytesOf(what, line, encoding), delimiter]);
  },
  // decode takes one line with its delimiter or without.
  terminate: (bytes, options) => endingWith(bytes, lineOptions(options, 'lines.decode').delimiter),
});
