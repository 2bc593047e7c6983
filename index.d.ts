// Types of corvane: asynchronous access to serial ports, on Windows (COM ports) and on Linux
// (terminal devices). Where the two systems differ, each says what it gives.
//
// Every function either throws a TypeError (or a RangeError, for read's offset and count, and for
// open's and update's baudRate and dataBits) at once, having started nothing, or calls its
// callback exactly once.
//
// The callback comes later, on the JavaScript thread, never before the function has returned. A
// failure reaches it as a CorvaneError: its message is an operation label, a colon, a blank and
// the text of the system's error, such as "Opening COM7: File not found" on Windows and
// "Opening /dev/ttyUSB7: No such file or directory" on Linux, and its `code` names the failure for
// programs ('ENOENT' for both), as Node's own fs errors do.
//
// Buffers of the fourteen functions are typed as Uint8Array, which a Node.js Buffer is. The Port
// layer below is a Node.js stream and takes its types from Node's own (@types/node).

/// <reference types="node" />
import type { Duplex } from 'node:stream';
import type { EventEmitter } from 'node:events';
import type { FrameDecoder } from './framing';

/**
 * The port as JavaScript knows it: on Linux the file descriptor; on Windows the device handle's
 * low 32 bits, as a signed 32-bit integer.
 */
export type Fd = number;

export type Parity = 'none' | 'even' | 'odd' | 'mark' | 'space';
/** 1.5 exists on Windows only: Linux refuses it. */
export type StopBits = 1 | 1.5 | 2;
export type RtsMode = 'enable' | 'handshake' | 'toggle';

/**
 * Line settings for `open`. Every key is optional. `baudRate` and `dataBits` must be integers from
 * 0 to 2147483647, else `open` throws a RangeError naming the option; within that range the device
 * refuses what it cannot do, and `open` then fails, with "Open (SetCommState): ..." on Windows and
 * "Open (TCSETS2): ..." on Linux (where a setting that the driver kept otherwise fails too, as
 * "Open (TCSETS2): the device did not take ..."). The Port's options (`PortOptions`) are these,
 * with defaults, and DTR under its own name.
 */
export interface OpenOptions {
  /**
   * Bits per second, such as 9600 or 115200. `open` reads an absent value as 0, which devices
   * refuse; the Port's default is 9600.
   */
  baudRate?: number;
  /** Data bits per character. `open` reads an absent value as 0, which devices refuse; the Port's default is 8. */
  dataBits?: 5 | 6 | 7 | 8;
  /** Default 'none'. Mark and space are a fixed parity bit (CMSPAR on Linux). */
  parity?: Parity;
  /** Default 1. Linux has no 1.5: `open` fails with "Opening <path>: 1.5 stop bits do not exist on Linux". */
  stopBits?: StopBits;
  /** CTS output flow control, with RTS driven as `rtsMode` says. Default false. */
  rtscts?: boolean;
  /**
   * How RTS is driven while `rtscts` is on. Default 'handshake'. On Linux 'enable' and 'handshake'
   * are the kernel's one RTS/CTS flow control (CRTSCTS), and 'toggle' is RS-485 mode (RTS raised
   * while sending), which a driver without it refuses with code 'ENOTTY'.
   */
  rtsMode?: RtsMode;
  /** XON/XOFF flow control on output. Default false. */
  xon?: boolean;
  /** XON/XOFF flow control on input. Default false. */
  xoff?: boolean;
  /**
   * Any character received restarts output that XOFF stopped (Linux's IXANY). Default false.
   * Windows has no such switch: it accepts the key and ignores it.
   */
  xany?: boolean;
  /**
   * DTR: raised while the port is open when true, else held off. Default false. The low-level name
   * of the Port's `dtr` (after Linux's HUPCL, which lowers DTR at the last close).
   */
  hupcl?: boolean;
  /**
   * Open the port for this process alone. Default false. Windows opens it with no sharing; Linux
   * takes an exclusive flock, so that every other open that takes a lock (each of corvane's does)
   * fails with code 'EBUSY' while it is open.
   */
  lock?: boolean;
}

/**
 * The settings for `update`: `baudRate` must be present; each other key changes its setting only
 * when it is given (not undefined), as `open` reads it, and the device keeps the settings not given.
 */
export interface UpdateOptions extends Pick<OpenOptions, 'dataBits' | 'parity' | 'stopBits' | 'rtscts' | 'xon' | 'xoff'> {
  baudRate: number;
}

/** The output lines for `set`: a key that is absent counts as false. */
export interface SetOptions {
  /** Hold the line in the break state. */
  brk?: boolean;
  rts?: boolean;
  /**
   * CTS is an input: nothing is driven. Windows watches it in the port's event mask; Linux
   * accepts the key and ignores it.
   */
  cts?: boolean;
  dtr?: boolean;
  /** DSR is an input, as `cts` says. */
  dsr?: boolean;
}

/** The input status lines, as `get` reports them. */
export interface PortStatus {
  cts: boolean;
  dsr: boolean;
  dcd: boolean;
  /**
   * Linux: the driver's low-latency flag (ASYNC_LOW_LATENCY), false for a driver without one.
   * Always false on Windows.
   */
  lowLatency: boolean;
  /** The ring indicator. */
  ri: boolean;
}

/** The input lines at a change, as `waitLines` and the Port's 'lines' event report them. */
export interface InputLines {
  cts: boolean;
  dsr: boolean;
  dcd: boolean;
  /** The ring indicator. */
  ri: boolean;
}

/**
 * What waits in a port's queues, in bytes, as `getQueued` reports it: received and not yet read
 * (data bytes, as reads hand them out), and written and not yet sent, each counted once whether
 * the driver or corvane holds it.
 */
export interface QueuedBytes {
  input: number;
  output: number;
}

/** The line speed, as `getBaudRate` reports it. */
export interface BaudRateInfo {
  baudRate: number;
}

/**
 * One serial port of `list`. Every object has all eight keys; a value the system does not know is
 * undefined. `path` is always set. On Windows the values come from the device-setup database, and
 * a device without a COM name is not listed; on Linux from sysfs (every terminal with a device
 * behind it), and the USB keys only for a port of a USB device.
 */
export interface PortInfo {
  /** What to give `open`: the COM name on Windows ("COM3"), the device file on Linux ("/dev/ttyUSB0"). */
  path: string;
  manufacturer: string | undefined;
  /** The USB serial number, when the device is a USB device that has one. */
  serialNumber: string | undefined;
  /**
   * Windows: the device instance ID, such as "USB\\VID_2341&PID_0043\\85736323838351F0E1A1".
   * Linux: the name of its link in /dev/serial/by-id, such as "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0".
   */
  pnpId: string | undefined;
  /** Windows: the location information ("Port_#0001.Hub_#0004"). Linux: the USB interface ("1-1.2:1.0"). */
  locationId: string | undefined;
  /** Windows: the device's friendly name ("USB Serial Port (COM3)"). Linux: the USB product ("FT232R USB UART"). */
  friendlyName: string | undefined;
  /** Four hexadecimal digits, as text: "0403". */
  vendorId: string | undefined;
  /** Four hexadecimal digits, as text: "6001". */
  productId: string | undefined;
}

/**
 * Every `code` that a failure of corvane carries: the reference's table of error codes
 * (docs/reference.md), closed, so that a comparison with a code that corvane never gives fails to
 * compile.
 *
 * - From the functions (and the Port's requests passing their failure on): the POSIX-style name
 *   of the failure, the same on Windows and Linux ('ENOENT', 'EACCES', 'EBUSY', 'EIO' for a device
 *   that was unplugged, 'EBADF' for an fd that is no open port, 'ECANCELED' for a request that
 *   close or flush ended, 'EINVAL', ...; on Linux 'ENOTTY' where the device lacks a request, such
 *   as the modem lines of a pseudo-terminal). Where no such name fits, the system's own name
 *   ('ERROR_NOT_SUPPORTED'; the line errors that a Windows read reports after the bytes before
 *   them, 'CE_FRAME', ...), and 'UNKNOWN' for a system code that has none.
 * - From a remote port: the socket's codes ('ECONNREFUSED', 'ECONNRESET', ...); a code of Node's
 *   socket that the table does not list comes as 'ECONNABORTED', with the socket's message.
 * - From the Port itself: 'ERR_PORT_CLOSED' when the program closed the Port first, 'ABORT_ERR'
 *   (an AbortError) for a timeout or an aborted signal, 'ERR_PORT_FLOWING' and
 *   'ERR_PORT_ENCODING' for a Promise read on a stream with 'data' listeners or one that decodes
 *   text, 'ERR_FRAME_TOO_LONG' and 'ERR_FRAME_INVALID' for a frame (readUntil's maxBytes among
 *   them).
 * - From a wrong argument or option of any call, as Node codes its own: 'ERR_INVALID_ARG_TYPE'
 *   (a wrong type), 'ERR_OUT_OF_RANGE' (a number outside its range), 'ERR_INVALID_ARG_VALUE'
 *   (another value refused).
 */
export type CorvaneErrorCode =
  | 'ENOENT' | 'EACCES' | 'EBUSY' | 'EBADF' | 'ECANCELED' | 'EINVAL' | 'EIO' | 'ENOMEM' | 'ETIMEDOUT'
  | 'EPIPE' | 'EFAULT' | 'ENXIO' | 'ENODEV' | 'ENOTTY' | 'EAGAIN' | 'EPERM' | 'EINTR' | 'ENOTDIR'
  | 'EISDIR' | 'ENFILE' | 'EMFILE' | 'EROFS' | 'ENAMETOOLONG' | 'ENOSYS' | 'ELOOP'
  | 'ERROR_INVALID_FUNCTION' | 'ERROR_BAD_COMMAND' | 'ERROR_NOT_SUPPORTED'
  | 'ERROR_HANDLES_CLOSED'
  | 'CE_BREAK' | 'CE_FRAME' | 'CE_OVERRUN' | 'CE_RXOVER' | 'CE_RXPARITY'
  | 'UNKNOWN'
  | 'ECONNREFUSED' | 'ECONNRESET' | 'ECONNABORTED' | 'EHOSTUNREACH' | 'ENETUNREACH' | 'EADDRNOTAVAIL'
  | 'ENOTFOUND' | 'EAI_AGAIN' | 'ENOTSUP' | 'EPROTO' | 'ENOBUFS'
  | 'ERR_PORT_CLOSED' | 'ABORT_ERR' | 'ERR_PORT_FLOWING' | 'ERR_PORT_ENCODING'
  | 'ERR_FRAME_TOO_LONG' | 'ERR_FRAME_INVALID'
  | 'ERR_INVALID_ARG_TYPE' | 'ERR_INVALID_ARG_VALUE' | 'ERR_OUT_OF_RANGE';

/**
 * Every failure of corvane, as Node's own `fs` and `net` errors are shaped: the message is for
 * people, `code` for programs (CorvaneErrorCode). `errno` is the system's own positive number (a
 * Windows error code or a Linux errno), `syscall` the call that failed ('CreateFile', 'open',
 * 'read', 'TCSETS2', ...) and `path` the port, where one is known. `destroy(error)` ends the
 * Port's requests with `error`, code and all.
 */
export interface CorvaneError extends Error {
  code: CorvaneErrorCode;
  errno?: number;
  syscall?: string;
  path?: string;
}

/** The callback of a request without a result: null on success, else the Error. */
export type DoneCallback = (error: CorvaneError | null) => void;

/**
 * The callback of a request with a result: (null, result) on success, (Error) on failure. The
 * second parameter then reads as undefined, which is how the failure case is typed, so that a
 * test of the error narrows the result.
 */
export type ResultCallback<T> = (...args: [error: CorvaneError, result: undefined] | [error: null, result: T]) => void;

/** The callback of `read`: always two arguments, (null, bytesRead) or (Error, undefined). */
export type ReadCallback = (...args: [error: CorvaneError, bytesRead: undefined] | [error: null, bytesRead: number]) => void;

/** Sets the output lines. A key that is absent is false. */
export function set(fd: Fd, options: SetOptions, callback: DoneCallback): undefined;

/** Reads the input status lines. */
export function get(fd: Fd, callback: ResultCallback<PortStatus>): undefined;

/** Reads the line speed. */
export function getBaudRate(fd: Fd, callback: ResultCallback<BaudRateInfo>): undefined;

/**
 * Opens a port by its path and calls back with its fd: on Windows a COM name ("COM3", "COM12"; the
 * `\\.\` prefix is added), on Linux a device file ("/dev/ttyUSB0", "/dev/ttyACM0").
 */
export function open(path: string, options: OpenOptions, callback: ResultCallback<Fd>): undefined;

/** Changes the line speed of an open port. */
export function update(fd: Fd, options: UpdateOptions, callback: DoneCallback): undefined;

/**
 * Closes the port. From the call on no request starts on it, and the reads and writes still
 * pending on it end with code 'ECANCELED': on Windows "Reading from COM port (ReadIOCompletion):
 * Operation aborted" and "Writing to COM port (GetOverlappedResult): Operation aborted", on Linux
 * "Reading from port (read): Operation canceled" and "Writing to port (write): Operation canceled".
 * Those made on the thread calling close call back before its callback; those made on other
 * threads (worker_threads) call back on their own threads, and drains, in no fixed order with it.
 */
export function close(fd: Fd, callback: DoneCallback): undefined;
/** The queues that `flush` empties: a key that is absent counts as true. */
export interface FlushQueues {
  /** What has been received and not yet read. */
  input?: boolean;
  /** What waits to be sent; emptying it also ends the pending writes. */
  output?: boolean;
}

/** Discards what is waiting in both directions and ends pending writes. */
export function flush(fd: Fd, callback: DoneCallback): undefined;
/** Discards what is waiting in the queues given. */
export function flush(fd: Fd, queues: FlushQueues, callback: DoneCallback): undefined;

/** Calls back once every byte that was written has left the port. */
export function drain(fd: Fd, callback: DoneCallback): undefined;

/**
 * Writes the whole buffer, after the writes called before it on the port; calls back once every
 * byte is sent. The bytes are copied at the call, so the buffer may be reused at once.
 */
export function write(fd: Fd, buffer: Uint8Array, callback: DoneCallback): null;

/**
 * Reads into `buffer` from `offset`: waits without limit for the first byte, then takes what has
 * already arrived, up to `bytesToRead`. Throws a RangeError for an `offset` that is not an integer
 * from 0 to 2147483647 or a `bytesToRead` that is not a positive integer.
 */
export function read(fd: Fd, buffer: Uint8Array, offset: number, bytesToRead: number, callback: ReadCallback): null;

/**
 * Lists the serial ports present, with their USB identity. Fails (code 'EMFILE', for one) when the
 * list cannot be read whole, rather than answer with ports missing.
 */
export function list(callback: ResultCallback<PortInfo[]>): undefined;

/** Holds the line in the break state for `milliseconds`, then calls back. */
export function sendBreak(fd: Fd, milliseconds: number, callback: DoneCallback): undefined;

/**
 * Calls back once, at the next change of CTS, DSR, DCD or RI, with the lines then; every wait
 * called before a change ends with it. A device without modem lines (a pseudo-terminal) has
 * nothing that changes: its wait lasts until `close` ('ECANCELED') or until the device goes away
 * ('EIO'); inside Wine such a wait fails at once with code 'ERROR_NOT_SUPPORTED', as `get` does.
 */
export function waitLines(fd: Fd, callback: ResultCallback<InputLines>): undefined;

/** Calls back with the bytes that wait in the port's queues, in the driver and in corvane. */
export function getQueued(fd: Fd, callback: ResultCallback<QueuedBytes>): undefined;

// The Port layer -------------------------------------------------------------------------------

/**
 * The options of `Port.open` and `createPortPair`: those of the low-level `open`, with DTR under
 * the name that `set` gives it. Every key is optional, with a default: baudRate 9600, dataBits 8,
 * parity 'none', stopBits 1, rtsMode 'handshake', dtr and rts true, the others false. A key not
 * listed here (`hupcl` too), a value outside its list, or a baud rate that is not an integer from 1
 * to 2147483647 rejects with a TypeError before anything is opened.
 */
export interface PortOptions extends Omit<OpenOptions, 'hupcl'> {
  /** DTR while the port is open. Default true. The low-level `open` calls it `hupcl`. */
  dtr?: boolean;
  /** RTS while the port is open. Default true. */
  rts?: boolean;
}

/**
 * The options of `Port.open` for a remote port (`rfc2217://host:port`, `tcp://host:port`): those of
 * a local one, and the time-out of the server's answers.
 */
export interface RemotePortOptions extends PortOptions {
  /**
   * Milliseconds the server has to answer: the connection, the negotiation at open, and each
   * request (set, get, update, getBaudRate, flush, sendBreak). Default 3000.
   */
  timeout?: number;
}

/** The URL of a remote port: RFC 2217, or raw bytes over TCP. IPv6 literals in brackets. */
export type RemotePortUrl = `rfc2217://${string}` | `tcp://${string}`;

/**
 * Every option of `Port.open` with the value in force; over RFC 2217 as the server acknowledged
 * them. A `tcp://` Port has no line settings: every value is null there.
 */
export type PortSettings = Required<PortOptions>;

/** The settings that `Port.prototype.update` changes; the rate is filled from `settings` when absent. */
export type PortUpdate = Partial<UpdateOptions>;

/** The keys of `Port.prototype.set`, as `set` takes them; only those given change. */
export type LineChanges = SetOptions;

/**
 * How long a Promise read may wait. A timeout or an aborted signal rejects with an AbortError
 * (name 'AbortError', code 'ABORT_ERR'), and the bytes that had arrived stay for the next read.
 */
export interface WaitOptions {
  signal?: AbortSignal;
  /** Milliseconds. */
  timeout?: number;
}

export interface ReadOptions extends WaitOptions {
  /**
   * Milliseconds of silence that end the read once a byte has come (the end of a frame for
   * protocols framed by gaps, such as Modbus RTU); `timeout` then bounds only the wait for the
   * first byte.
   */
  idle?: number;
}

export interface ReadUntilOptions extends WaitOptions {
  /** Rejects with a RangeError, leaving the bytes in place, when this many bytes hold no delimiter. Default 65536. */
  maxBytes?: number;
}

/**
 * An open serial port as a Duplex stream of bytes. Each request goes to the port at its call, and
 * the port keeps them in call order; at most one read is in flight, none while the stream's buffer
 * is full, and none while it is paused unless a Promise read waits for bytes.
 * Every request acts on the requests called before it and never on one called after it. A read
 * or write failure that the Port did not cause ends it: 'error' with that Error, then 'close'.
 * The Promises reject with a CorvaneError (or a TypeError for a wrong argument).
 */
export class Port extends Duplex {
  /**
   * Opens a remote port: over RFC 2217 (the settings sent to the server and acknowledged by it) or
   * raw TCP. A URL without host or port, or of another scheme, rejects with a TypeError.
   */
  static open(url: RemotePortUrl, options?: RemotePortOptions): Promise<Port>;
  /**
   * Opens `path` ("COM3", "/dev/ttyUSB0") with the defaults filled in, DTR and RTS raised unless the
   * options say otherwise. A device without modem lines (on Linux a pseudo-terminal) opens without them.
   */
  static open(path: string, options?: PortOptions): Promise<Port>;
  protected constructor();

  readonly path: string;
  /** The fd of the low-level functions; null for a Port of createPortPair or a remote port. */
  readonly fd: Fd | null;
  readonly isOpen: boolean;
  /** A copy of the settings in force. */
  readonly settings: PortSettings;

  /** The Readable's own read, as the stream machinery calls it. */
  read(size?: number): Buffer | null;
  /**
   * Resolves with 1 to `size` bytes as soon as any are there, or with `idle`, once no byte has
   * come for that long after the first (or `size` are there). Needs a stream without 'data'
   * listeners; otherwise, as for every Promise read, it rejects at once.
   */
  read(size: number, options: ReadOptions): Promise<Buffer>;
  /** Resolves with exactly `length` bytes; with 0, an empty Buffer. */
  readExactly(length: number, options?: WaitOptions): Promise<Buffer>;
  /**
   * Resolves with the next frame of a decoder of corvane/framing (such as `slip.decoder()`); the
   * bytes after it stay for the next read. A time-out or an aborted signal takes nothing. A frame
   * past the decoder's maxLength rejects with code 'ERR_FRAME_TOO_LONG', and the next readFrame on
   * the same decoder resumes after it.
   */
  readFrame<Frame>(decoder: FrameDecoder<Frame>, options?: WaitOptions): Promise<Frame>;
  /** Resolves with the bytes up to and including `delimiter` (a string is taken as UTF-8). */
  readUntil(delimiter: string | Uint8Array, options?: ReadUntilOptions): Promise<Buffer>;

  /** Changes the lines given; the others keep the value the Port last set. */
  set(changes: LineChanges): Promise<void>;
  get(): Promise<PortStatus>;
  /** Changes the settings given; the others stay. */
  update(options: PortUpdate): Promise<void>;
  getBaudRate(): Promise<BaudRateInfo>;
  /**
   * Discards what waits in both directions, as decided at the call: the bytes received and not
   * yet handed out, the writes called before it not yet sent; writes called after it go out.
   */
  flush(): Promise<void>;
  /** Resolves once the writes made before it are sent and the device has sent them on. */
  drain(): Promise<void>;
  /**
   * The bytes waiting both ways: `input` counts those of the device and those the Port's stream
   * and its waiting Promise reads hold; `output` those handed to the device and not yet sent.
   */
  getQueued(): Promise<QueuedBytes>;
  /**
   * Holds the line in the break state for `ms` milliseconds (default 250), after the writes
   * called before it have left; the writes called after it wait for its end.
   */
  sendBreak(ms?: number): Promise<void>;
  /**
   * Closes at once: the readable side ends ('end', then 'close'), pending reads reject and writes
   * not yet sent fail, with code 'ERR_PORT_CLOSED'; resolves when the device is closed.
   */
  close(): Promise<void>;

  /**
   * 'error': a read or write failed without the Port having caused it, or the device went away
   * while nothing was pending (an unplugged device: 'EIO'), or destroy(error).
   * 'lines': CTS, DSR, DCD or RI changed (listeners keep the process alive, as a timer does).
   * 'lineError': a break, framing, parity or overrun error on the line (code 'CE_BREAK', ...);
   * the bytes after it go on.
   */
  on(event: 'error', listener: (error: CorvaneError) => void): this;
  on(event: 'data', listener: (chunk: Buffer) => void): this;
  on(event: 'lines', listener: (lines: InputLines) => void): this;
  on(event: 'lineError', listener: (error: CorvaneError) => void): this;
  on(event: string | symbol, listener: (...args: any[]) => void): this;
  once(event: 'error', listener: (error: CorvaneError) => void): this;
  once(event: 'data', listener: (chunk: Buffer) => void): this;
  once(event: 'lines', listener: (lines: InputLines) => void): this;
  once(event: 'lineError', listener: (error: CorvaneError) => void): this;
  once(event: string | symbol, listener: (...args: any[]) => void): this;
  addListener(event: 'error', listener: (error: CorvaneError) => void): this;
  addListener(event: 'data', listener: (chunk: Buffer) => void): this;
  addListener(event: 'lines', listener: (lines: InputLines) => void): this;
  addListener(event: 'lineError', listener: (error: CorvaneError) => void): this;
  addListener(event: string | symbol, listener: (...args: any[]) => void): this;
}

/** The AbortError with which a Promise read ends on a timeout or an aborted signal. */
export class AbortError extends Error {
  readonly name: 'AbortError';
  readonly code: 'ABORT_ERR';
}

/** Two Ports connected in memory, as by a null-modem cable. */
export type PortPair = [Port, Port] & {
  /**
   * The device of `port` goes away: what is pending on it and every later request fail with
   * `error`, by default an Error of code 'EIO'.
   */
  unplug(port: Port, error?: Error): void;
  /** A line error on the line into `port`, after the bytes it holds: its 'lineError' comes there. */
  lineError(port: Port, code: 'CE_BREAK' | 'CE_FRAME' | 'CE_RXPARITY' | 'CE_OVERRUN' | 'CE_RXOVER'): void;
};

/** The options of `createPortPair`: those of `Port.open`, and the pace of the line. */
export interface PortPairOptions extends PortOptions {
  /**
   * Bytes reach the other end at the rate of the writer's settings (a start bit, the data bits, a
   * parity bit unless none, the stop bits): 2,000 bytes at 9600 8N1 take about 2.08 s. Default false.
   */
  pace?: boolean;
}

/**
 * Two connected Ports in memory: bytes written to one are read from the other, RTS shows as CTS, DTR
 * as DSR and DCD. Settings that the system refuses are refused here too: on Linux 1.5 stop bits
 * throw an Error of code 'EINVAL', as Port.open there rejects.
 */
export function createPortPair(options?: PortPairOptions): PortPair;

export interface WatchOptions {
  /**
   * Milliseconds between two `list` calls where the system gives no device events (inside Wine,
   * say), or once its source fails. Default 1000.
   */
  interval?: number;
  /** Keep the process alive while the watcher is open, as fs.watch does. Default true. */
  persistent?: boolean;
}

export interface PortChange {
  type: 'add' | 'remove';
  port: PortInfo;
}

/**
 * Reports ports as they appear and go, to listeners and to the async iterators open over it
 * (each gets the events from its start on, holding at most 1,024 it has not taken). Lists the
 * ports at each of the system's device events, within 100 ms of it, and polls every `interval`
 * where the system gives none. Keeps the process alive while open unless `persistent` is false.
 */
export interface Watcher extends EventEmitter, AsyncIterable<PortChange> {
  readonly interval: number;
  /** 'events' while the system's device events drive the lists, 'poll' while a timer does. */
  readonly source: 'events' | 'poll';
  /** The ports of the last `list`, or null before the first one has answered. */
  readonly ports: PortInfo[] | null;
  on(event: 'add' | 'remove', listener: (port: PortInfo) => void): this;
  on(event: 'ready', listener: (ports: PortInfo[]) => void): this;
  on(event: 'error', listener: (error: Error) => void): this;
  on(event: 'close', listener: () => void): this;
  once(event: 'add' | 'remove', listener: (port: PortInfo) => void): this;
  once(event: 'ready', listener: (ports: PortInfo[]) => void): this;
  once(event: 'error', listener: (error: Error) => void): this;
  once(event: 'close', listener: () => void): this;
  close(): void;
}

export function watch(options?: WatchOptions): Watcher;

/**
 * A port as `list` gives it, chosen by the keys given (each compared with the port's; vendorId and
 * productId without regard to case), such as `{ vendorId: '0403', serialNumber: 'A50285BI' }`.
 */
export type PortFilter = { [Key in keyof PortInfo]?: string };

/**
 * Resolves with the port once it is present, at once if it already is: by path, the port that
 * `list` shows with it (on Linux also any other path that leads to a file, such as a by-id link,
 * as `{ path }` with the other keys undefined), or the first port of `list` that matches the
 * filter. A timeout or an aborted signal rejects with an
 * AbortError; wrong arguments reject with a TypeError. Keeps the process alive while it waits.
 */
export function waitFor(pathOrFilter: string | PortFilter, options?: WaitOptions): Promise<PortInfo>;
