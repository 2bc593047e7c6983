'use strict';
// A codec of corvane/framing, built from its decoding core: the Node Transform, the WHATWG
// TransformStream and the Port's readFrame (read-frame.js) all drive the same core, so that each
// framing's rules live in its core alone.
//
// A core holds the rules of one framing and the state of the frame being read (`name` and
// `maxLength` are its framing's and its bound):
//   push(chunk, start)  takes the bytes of `chunk` from `start` on; returns the offset just past
//                       the byte that completed a frame (then in `frame`) or showed a bad one (then
//                       an Error in `error`: too long, or invalid), or -1 once it has taken them
//                       all without either. After a bad frame it drops, by itself, what is left of
//                       that frame, up to the point where the next one starts.
//   end()               the frame that the end of the input completes, or undefined (a framing
//                       with an end marker drops an unfinished frame; `held` says it had bytes);
//                       throws the Error of one too long
//   held                the bytes of a frame begun and not yet complete
//   skip, reset(skip)   what the core still drops of a bad frame; reset forgets the frame in
//                       progress and drops as `skip` says (readFrame gives back bytes that way)
//   frameOf(bytes)      the frame that these bytes make (a string for lines)
//   idle, silence()     for a framing ended by silence: the milliseconds, and the frame that
//                       the silence completes, or undefined

const { Transform } = require('node:stream');
const { argumentError, bytesOf, frameError } = require('./errors');

const CORE = Symbol('corvane framing core');

// The core behind a decoder, for readFrame; undefined for anything else.
const coreOf = (decoder) => (decoder !== null && typeof decoder === 'object' ? decoder[CORE] : undefined);

// The frames that `chunk` completes, in order; throws the Error of a bad frame.
function* framesOf(core, chunk) {
  for (let at = 0; at < chunk.length;) {
    const end = core.push(chunk, at);
    if (end < 0) return;
    if (core.error) throw core.error;
    yield core.frame;
    at = end;
  }
}

// The timer of a framing ended by silence: restarted by every chunk, it hands the frame on.
function silenceTimer(core, emit) {
  let timer = null;
  const stop = () => clearTimeout(timer);
  const restart = () => {
    if (core.idle === undefined) return;
    stop();
    timer = setTimeout(() => {
      const frame = core.silence();
      if (frame !== undefined) emit(frame);
    }, core.idle);
  };
  return { restart, stop };
}

// The bytes of a chunk that a WHATWG stream hands over (a view of any kind, or an ArrayBuffer).
function chunkBytes(chunk) {
  if (ArrayBuffer.isView(chunk)) return Buffer.from(chunk.buffer, chunk.byteOffset, chunk.byteLength);
  if (chunk instanceof ArrayBuffer) return Buffer.from(chunk);
  throw argumentError('ERR_INVALID_ARG_TYPE', `A decoder takes bytes (a Uint8Array or an ArrayBuffer), not ${typeof chunk}`);
}

// A bad frame ends a stream form with its Error one turn of the loop later, so that a reader
// that takes each frame as it comes gets the frames before it first (an Error drops what a stream
// still holds).
const later = (fail) => setImmediate(fail);

// Bytes in, one frame per chunk out; object mode on the readable side, so that an empty frame is
// a chunk too.
function decoderTransform(core) {
  const transform = new Transform({
    readableObjectMode: true,
    transform(chunk, encoding, callback) {
      try {
        for (const frame of framesOf(core, chunk)) this.push(frame);
      } catch (error) {
        later(() => callback(error));
        return;
      }
      silence.restart();
      callback();
    },
    flush(callback) {
      silence.stop();
      let last;
      try {
        last = core.end();
      } catch (error) {
        later(() => callback(error));
        return;
      }
      callback(null, last);
    },
    destroy(error, callback) {
      silence.stop();
      callback(error);
    },
  });
  const silence = silenceTimer(core, (frame) => transform.push(frame));
  Object.defineProperty(transform, CORE, { value: core });
  return transform;
}

function decoderTransformStream(core) {
  let silence;
  return new TransformStream({
    start(controller) {
      silence = silenceTimer(core, (frame) => controller.enqueue(frame));
    },
    transform(chunk, controller) {
      try {
        for (const frame of framesOf(core, chunkBytes(chunk))) controller.enqueue(frame);
      } catch (error) {
        return new Promise((resolve, reject) => later(() => reject(error)));
      }
      silence.restart();
      return undefined;
    },
    flush(controller) {
      silence.stop();
      let last;
      try {
        last = core.end();
      } catch (error) {
        return new Promise((resolve, reject) => later(() => reject(error)));
      }
      if (last !== undefined) controller.enqueue(last);
      return undefined;
    },
    cancel() {
      silence.stop();
    },
  });
}

// The bytes with `end` after them, unless they end with it already: one frame for decode, with its
// end marker or without.
const endingWith = (bytes, end) => (bytes.length >= end.length && bytes.subarray(bytes.length - end.length).equals(end)
  ? bytes : Buffer.concat([bytes, end]));

// One frame from bytes that hold exactly one, its end marker there or not (`terminate` adds it
// where it is missing). Throws the coded Error of a bad frame, or of bytes that hold more or less
// than one frame.
function decodeOne(name, createCore, bytes, options, terminate) {
  const what = `${name}.decode`;
  const input = terminate(bytesOf(what, bytes), options);
  // The bytes are there already: no bound but theirs.
  const core = createCore({ ...options, maxLength: Number.MAX_SAFE_INTEGER }, what);
  const frames = [...framesOf(core, input)];
  const unfinished = core.held > 0;
  const last = core.end();
  if (last !== undefined) frames.push(last);
  else if (unfinished) throw frameError('ERR_FRAME_INVALID', `${what}: the bytes end inside a frame`);
  if (frames.length > 1) throw frameError('ERR_FRAME_INVALID', `${what}: the bytes hold ${frames.length} frames, not one`);
  return frames.length === 1 ? frames[0] : core.frameOf(Buffer.alloc(0));
}

// The codec object: `.decoder(options)`, `.decoderStream(options)`, and for a framing that has an
// encoding (`encoding(options, what)` checks the options and gives the function that turns one
// frame into its bytes, end marker and all), `.encoder()`, `.encoderStream()`, `encode()` and
// `decode()`.
function makeCodec({ name, createCore, encoding, terminate = (bytes) => bytes }) {
  const codec = {
    decoder: (options) => decoderTransform(createCore(options, `${name}.decoder`)),
    decoderStream: (options) => decoderTransformStream(createCore(options, `${name}.decoderStream`)),
  };
  if (encoding) {
    Object.assign(codec, {
      encode: (frame, options) => encoding(options, `${name}.encode`)(frame),
      decode: (bytes, options) => decodeOne(name, createCore, bytes, options, terminate),
      encoder(options) {
        const encode = encoding(options, `${name}.encoder`);
        return new Transform({
          writableObjectMode: true,
          transform(frame, _encoding, callback) {
            let bytes;
            try {
              bytes = encode(frame);
            } catch (error) {
              callback(error);
              return;
            }
            callback(null, bytes);
          },
        });
      },
      encoderStream(options) {
        const encode = encoding(options, `${name}.encoderStream`);
        return new TransformStream({ transform: (frame, controller) => controller.enqueue(encode(frame)) });
      },
    });
  }
  return Object.freeze(codec);
}

module.exports = { coreOf, endingWith, makeCodec };
