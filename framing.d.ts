// Types of corvane/framing: the framings of serial data, each a codec with its decoders (a Node
// Transform, a WHATWG TransformStream, and what Port.readFrame takes) and, where the framing has an
// encoding, its encoders.
//
// A decoder takes bytes and gives one frame per chunk (object mode on its readable side, so that
// an empty frame is a chunk too). It holds at most `maxLength` bytes of a frame (64 KiB by default):
// past that, the stream forms end with an Error of code 'ERR_FRAME_TOO_LONG' (after the frames
// before it), while readFrame rejects with it and the next readFrame on the same decoder resumes
// after that frame. Bytes that the framing's rules say are no frame (a COBS block cut short, a
// length below zero) are 'ERR_FRAME_INVALID', with the same rules.

/// <reference types="node" />
import type { Transform } from 'node:stream';
import type { CorvaneErrorCode } from './index';

declare const frameType: unique symbol;

/** A decoder: a Transform of bytes to frames, and what Port.readFrame takes. */
export interface FrameDecoder<Frame> extends Transform {
  /** The type of its frames (no such property exists). */
  readonly [frameType]?: Frame;
}

/** A frame to encode: bytes, or text (UTF-8, or the encoding of `lines`). */
export type FrameInput = Uint8Array | string;

export interface DecoderOptions {
  /** The longest frame a decoder holds, in bytes, its delimiter not counted. Default 65536. */
  maxLength?: number;
}

export interface Codec<Frame, Options> {
  decoder(options?: Options): FrameDecoder<Frame>;
  decoderStream(options?: Options): TransformStream<ArrayBufferView | ArrayBuffer, Frame>;
}

export interface EncodingCodec<Frame, Options, EncodeOptions> extends Codec<Frame, Options> {
  /** One whole frame, with its delimiter (SLIP: with an END before it too). */
  encode(frame: FrameInput, options?: EncodeOptions): Buffer;
  /** The frame that these bytes hold, its delimiter there or not; throws a FrameError. */
  decode(bytes: Uint8Array, options?: Options): Frame;
  /** Frames in (object mode), their bytes out. */
  encoder(options?: EncodeOptions): Transform;
  encoderStream(options?: EncodeOptions): TransformStream<FrameInput, Buffer>;
}

/** The same for a codec whose decoder needs its options. */
export interface RequiredOptionsCodec<Frame, Options> {
  decoder(options: Options): FrameDecoder<Frame>;
  decoderStream(options: Options): TransformStream<ArrayBufferView | ArrayBuffer, Frame>;
}

export interface LinesOptions extends DecoderOptions {
  /** What ends a line. Default '\n' (use '\r\n' for a device that sends CR LF). */
  delimiter?: string | Uint8Array;
  /** The lines' text encoding, a Buffer encoding. Default 'utf8'. */
  encoding?: BufferEncoding;
  /** Keep the delimiter at the end of each line. Default false. */
  includeDelimiter?: boolean;
}

export interface DelimitedOptions extends DecoderOptions {
  /** What ends a frame; a string is taken as UTF-8. */
  delimiter: string | Uint8Array;
  includeDelimiter?: boolean;
}

export interface FixedLengthOptions extends DecoderOptions {
  /** The bytes of each frame, at most maxLength. */
  length: number;
}

export interface IdleGapOptions extends DecoderOptions {
  /** Milliseconds without a byte that end a frame (Modbus RTU: leave more than 3.5 characters). */
  idle: number;
}

export interface LengthPrefixedEncodeOptions {
  /** The header's size: 1, 2 or 4 bytes. Default 2. */
  bytes?: 1 | 2 | 4;
  /** The header's byte order. Default false: big-endian. */
  littleEndian?: boolean;
  /** Added to the header's value to give the bytes that follow it (-2 for a length that counts its own 2 bytes). Default 0. */
  adjust?: number;
}

export interface LengthPrefixedOptions extends LengthPrefixedEncodeOptions, DecoderOptions {}

export interface RegexOptions extends DecoderOptions {
  /** The delimiter, matched against the bytes as latin1 text (a character a byte); must not match an empty text. */
  pattern: RegExp;
}

/** Lines of text, frames as strings. */
export const lines: EncodingCodec<string, LinesOptions, Omit<LinesOptions, 'maxLength' | 'includeDelimiter'>>;
/** Frames of bytes ended by a delimiter. */
export const delimited: RequiredOptionsCodec<Buffer, DelimitedOptions>;
/** Frames of a fixed number of bytes. */
export const fixedLength: RequiredOptionsCodec<Buffer, FixedLengthOptions>;
/** Frames ended by silence, as Modbus RTU's. */
export const idleGap: RequiredOptionsCodec<Buffer, IdleGapOptions>;
/** Frames that begin with their length. */
export const lengthPrefixed: EncodingCodec<Buffer, LengthPrefixedOptions, LengthPrefixedEncodeOptions>;
/** Frames delimited by a regular expression. */
export const regex: RequiredOptionsCodec<Buffer, RegexOptions>;
/** SLIP, RFC 1055. */
export const slip: EncodingCodec<Buffer, DecoderOptions, Record<string, never>>;
/** COBS, Consistent Overhead Byte Stuffing. */
export const cobs: EncodingCodec<Buffer, DecoderOptions, Record<string, never>>;

/** The Error of a bad frame, or of a frame that an encoding cannot carry. */
export interface FrameError extends Error {
  code: Extract<CorvaneErrorCode, 'ERR_FRAME_TOO_LONG' | 'ERR_FRAME_INVALID'>;
}
