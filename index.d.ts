// Types of corvane: asynchronous access to Windows serial (COM) ports.
//
// Every function either throws a TypeError (or a RangeError, for read's offset and count) at once,
// having started nothing, or calls its callback exactly once.
//
// The callback comes later, on the JavaScript thread, never before the function has returned. A
// failure reaches it as an Error whose message is an operation label, a colon, a blank and the
// text of the Windows error, such as "Opening COM7: File not found"; the Error has no `code`.
//
// Buffers are typed as Uint8Array, which a Node.js Buffer is, so that these declarations need no
// other type package.

/** The port as JavaScript knows it: the device handle's low 32 bits, as a signed 32-bit integer. */
export type Fd = number;

export type Parity = 'none' | 'even' | 'odd' | 'mark' | 'space';
export type StopBits = 1 | 1.5 | 2;
export type RtsMode = 'enable' | 'handshake' | 'toggle';

/**
 * Line settings for `open`. Every key is optional; none is checked for its range: the device
 * refuses what it cannot do, and `open` then fails with "Open (SetCommState): ...".
 */
export interface OpenOptions {
  /** Bits per second, such as 9600 or 115200. */
  baudRate?: number;
  /** Data bits per character. Give it: an absent value is 0, which devices refuse. */
  dataBits?: 5 | 6 | 7 | 8;
  /** Default 'none'. */
  parity?: Parity;
  /** Default 1. */
  stopBits?: StopBits;
  /** CTS output flow control, with RTS driven as `rtsMode` says. Default false. */
  rtscts?: boolean;
  /** How RTS is driven while `rtscts` is on. Default 'handshake'. */
  rtsMode?: RtsMode;
  /** XON/XOFF flow control on output. Default false. */
  xon?: boolean;
  /** XON/XOFF flow control on input. Default false. */
  xoff?: boolean;
  /** Accepted and ignored: the Windows line settings have no such switch. */
  xany?: boolean;
  /** Raise DTR while the port is open. Default false: DTR is held off. */
  hupcl?: boolean;
  /** Open the port for this process alone. Default false. */
  lock?: boolean;
}

/** The new line speed for `update`. The key must be present. */
export interface UpdateOptions {
  baudRate: number;
}

/** The output lines for `set`: a key that is absent counts as false. */
export interface SetOptions {
  /** Hold the line in the break state. */
  brk?: boolean;
  rts?: boolean;
  /** Watch the CTS input line in the port's event mask (CTS is an input: nothing is driven). */
  cts?: boolean;
  dtr?: boolean;
  /** Watch the DSR input line in the port's event mask (DSR is an input: nothing is driven). */
  dsr?: boolean;
}

/** The input status lines, as `get` reports them. */
export interface PortStatus {
  cts: boolean;
  dsr: boolean;
  dcd: boolean;
  /** Always false on Windows. */
  lowLatency: false;
}

/** The line speed, as `getBaudRate` reports it. */
export interface BaudRateInfo {
  baudRate: number;
}

/**
 * One serial port of `list`. Every object has all eight keys; a value the system does not know is
 * undefined. `path` is always set, since a device without a COM name is not listed.
 */
export interface PortInfo {
  /** The COM name to give `open`, such as "COM3". */
  path: string;
  manufacturer: string | undefined;
  /** The USB serial number, when the device is a USB device that has one. */
  serialNumber: string | undefined;
  /** The device instance ID, such as "USB\\VID_2341&PID_0043\\85736323838351F0E1A1". */
  pnpId: string | undefined;
  locationId: string | undefined;
  friendlyName: string | undefined;
  /** Four hexadecimal digits, as text: "0403". */
  vendorId: string | undefined;
  /** Four hexadecimal digits, as text: "6001". */
  productId: string | undefined;
}

/** The callback of a request without a result: null on success, else the Error. */
export type DoneCallback = (error: Error | null) => void;

/**
 * The callback of a request with a result: (null, result) on success, (Error) on failure. The
 * second parameter then reads as undefined, which is how the failure case is typed, so that a
 * test of the error narrows the result.
 */
export type ResultCallback<T> = (...args: [error: Error, result: undefined] | [error: null, result: T]) => void;

/** The callback of `read`: always two arguments, (null, bytesRead) or (Error, undefined). */
export type ReadCallback = (...args: [error: Error, bytesRead: undefined] | [error: null, bytesRead: number]) => void;

/** Sets the output lines. A key that is absent is false. */
export function set(fd: Fd, options: SetOptions, callback: DoneCallback): undefined;

/** Reads the input status lines. */
export function get(fd: Fd, callback: ResultCallback<PortStatus>): undefined;

/** Reads the line speed. */
export function getBaudRate(fd: Fd, callback: ResultCallback<BaudRateInfo>): undefined;

/** Opens a port by its COM name ("COM3", "COM12"; the `\\.\` prefix is added) and calls back with its fd. */
export function open(path: string, options: OpenOptions, callback: ResultCallback<Fd>): undefined;

/** Changes the line speed of an open port. */
export function update(fd: Fd, options: UpdateOptions, callback: DoneCallback): undefined;

/**
 * Closes the port. Reads and writes still pending on it end first, with the Errors
 * "Reading from COM port (ReadIOCompletion): Operation aborted" and
 * "Writing to COM port (GetOverlappedResult): Operation aborted", in no fixed order with this
 * callback.
 */
export function close(fd: Fd, callback: DoneCallback): undefined;

/** Discards what is waiting in both directions and ends pending writes. */
export function flush(fd: Fd, callback: DoneCallback): undefined;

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

/** Lists the serial ports present, with their USB identity. */
export function list(callback: ResultCallback<PortInfo[]>): undefined;
