'use strict';
// Frames delimited by a regular expression: a frame is the bytes before the next match of
// `pattern`, which is dropped. The pattern is matched against the bytes as latin1 text, one
// character per byte, so that /\r?\n/ and /[\x02\x03]/ work on any bytes. A match counts as soon
// as it is found: a pattern whose match could grow with more bytes (/\n+/) ends at the bytes there.

const { makeCodec } = require('./codec');
const { argumentError, checkMaxLength, checkOptions, tooLong } = require('./errors');

class RegexCore {
  constructor(pattern, maxLength) {
    this.name = 'regex';
    this.pattern = pattern;
    this.maxLength = maxLength;
    this.frameOf = (bytes) => bytes;
    this.reset(false);
  }

  reset(skip) {
    this.skip = skip;
    this.text = '';
    this.frame = undefined;
    this.error = null;
  }

  get held() {
    return this.text.length;
  }

  // A match may span chunks and be of any length, so the frame's text is searched from its start
  // each time; maxLength bounds that text.
  push(chunk, start) {
    for (;;) {
      const before = this.text.length;
      this.text += chunk.toString('latin1', start);
      const match = this.pattern.exec(this.text);
      if (!match || match[0].length === 0) {
        if (this.skip) this.text = this.text.slice(-this.maxLength);
        else if (this.text.length > this.maxLength) return this.fail(chunk.length, this.text.slice(-this.maxLength));
        return -1;
      }
      // A match that a lookahead let end in the bytes held before: those after it begin the next
      // frame.
      const matchEnd = match.index + match[0].length;
      const end = start + Math.max(0, matchEnd - before);
      const next = matchEnd < before ? this.text.slice(matchEnd, before) : '';
      if (this.skip) {
        this.reset(false);
        this.text = next;
        start = end;
        continue;
      }
      if (match.index > this.maxLength) return this.fail(end, next);
      const frame = Buffer.from(this.text.slice(0, match.index), 'latin1');
      this.reset(false);
      this.text = next;
      this.frame = frame;
      return end;
    }
  }

  // Too long: the core drops text up to the next match; `kept` is where one may have begun.
  fail(offset, kept) {
    this.reset(true);
    this.text = kept;
    this.error = tooLong(this.name, this.maxLength);
    return offset;
  }

  // The end of the input ends the last frame.
  end() {
    if (this.skip || this.text.length === 0) return undefined;
    const frame = Buffer.from(this.text, 'latin1');
    this.reset(false);
    return frame;
  }
}

module.exports = makeCodec({
  name: 'regex',
  createCore(options, what) {
    const { pattern, maxLength } = checkOptions(what, options, ['pattern', 'maxLength']);
    if (!(pattern instanceof RegExp)) throw argumentError('ERR_INVALID_ARG_TYPE', `"pattern" of ${what} must be a RegExp`);
    // Its own copy, searching from the start of the text each time.
    const search = new RegExp(pattern.source, pattern.flags.replace(/[gy]/g, ''));
    if (search.test('')) throw argumentError('ERR_INVALID_ARG_VALUE', `"pattern" of ${what} must not match an empty text, as ${pattern} does`);
    return new RegexCore(search, checkMaxLength(what, maxLength));
  },
});
