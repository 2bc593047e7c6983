// Types of corvane/web: the Web Serial API in Node.js, from its Web IDL.
//
// A Promise of these methods rejects with a TypeError for wrong arguments and with a DOMException
// (name InvalidStateError, NetworkError, NotFoundError, ...) for what the port or the system
// refuses; no method throws (the constructors do: ports come from `serial`).

/// <reference types="node" />

export type ParityType = 'none' | 'even' | 'odd';
export type FlowControlType = 'none' | 'hardware';
/** A Bluetooth service class: a UUID text or a 16- or 32-bit alias. */
export type BluetoothServiceUUID = string | number;
/** The chunks that `writable` takes. */
export type BufferSource = ArrayBufferView | ArrayBuffer;

export interface SerialOptions {
  /** Bits per second; required, greater than zero. */
  baudRate: number;
  /** 7 or 8. Default 8. */
  dataBits?: number;
  /** 1 or 2. Default 1. */
  stopBits?: number;
  /** Default 'none'. */
  parity?: ParityType;
  /** Bytes that `readable` and `writable` hold; at most 16 MiB. Default 255. */
  bufferSize?: number;
  /** 'hardware' is RTS/CTS. Default 'none'. */
  flowControl?: FlowControlType;
}

export interface SerialOutputSignals {
  dataTerminalReady?: boolean;
  requestToSend?: boolean;
  break?: boolean;
}

export interface SerialInputSignals {
  dataCarrierDetect: boolean;
  clearToSend: boolean;
  ringIndicator: boolean;
  dataSetReady: boolean;
}

/** The USB identity of a port; an empty object for a port without one. */
export interface SerialPortInfo {
  usbVendorId?: number;
  usbProductId?: number;
  bluetoothServiceClassId?: BluetoothServiceUUID;
}

export interface SerialPortFilter {
  usbVendorId?: number;
  usbProductId?: number;
  bluetoothServiceClassId?: BluetoothServiceUUID;
}

export interface SerialPortRequestOptions {
  filters?: SerialPortFilter[];
  /** Accepted; corvane has no Bluetooth ports. */
  allowedBluetoothServiceClassIds?: BluetoothServiceUUID[];
  /** corvane's own: the port with this path ('COM5', '/dev/ttyUSB0'), also one that `list` does not show. */
  path?: string;
  /** corvane's own: a network port (rfc2217://host:port, tcp://host:port), where network ports are built in. */
  url?: string;
}

export type SerialEventHandler<T> = ((this: T, ev: Event) => any) | null;

// EventTarget's own parameter types, as the runtime's declarations (Node.js or the DOM) give them.
type AnyListener = Parameters<EventTarget['addEventListener']>[1];
type AddListenerOptions = Parameters<EventTarget['addEventListener']>[2];
type RemoveListenerOptions = Parameters<EventTarget['removeEventListener']>[2];

export declare class SerialPort extends EventTarget {
  /** Ports come from `serial`: the constructor throws a TypeError. */
  private constructor();
  onconnect: ((this: this, ev: Event) => any) | null;
  ondisconnect: ((this: this, ev: Event) => any) | null;
  readonly connected: boolean;
  /** While the port is open; null otherwise, and once the device has gone. */
  readonly readable: ReadableStream<Uint8Array> | null;
  readonly writable: WritableStream<BufferSource> | null;

  getInfo(): SerialPortInfo;
  open(options: SerialOptions): Promise<void>;
  setSignals(signals?: SerialOutputSignals): Promise<void>;
  getSignals(): Promise<SerialInputSignals>;
  close(): Promise<void>;
  forget(): Promise<void>;

  addEventListener(type: 'connect' | 'disconnect', listener: (this: SerialPort, ev: Event) => any, options?: AddListenerOptions): void;
  addEventListener(type: string, listener: AnyListener, options?: AddListenerOptions): void;
  removeEventListener(type: 'connect' | 'disconnect', listener: (this: SerialPort, ev: Event) => any, options?: RemoveListenerOptions): void;
  removeEventListener(type: string, listener: AnyListener, options?: RemoveListenerOptions): void;
}

export declare class Serial extends EventTarget {
  /** `serial` is the one object: the constructor throws a TypeError. */
  private constructor();
  onconnect: ((this: this, ev: Event) => any) | null;
  ondisconnect: ((this: this, ev: Event) => any) | null;
  getPorts(): Promise<SerialPort[]>;
  requestPort(options?: SerialPortRequestOptions): Promise<SerialPort>;

  addEventListener(type: 'connect' | 'disconnect', listener: (this: Serial, ev: Event) => any, options?: AddListenerOptions): void;
  addEventListener(type: string, listener: AnyListener, options?: AddListenerOptions): void;
  removeEventListener(type: 'connect' | 'disconnect', listener: (this: Serial, ev: Event) => any, options?: RemoveListenerOptions): void;
  removeEventListener(type: string, listener: AnyListener, options?: RemoveListenerOptions): void;
}

/** What browsers offer as navigator.serial. */
export declare const serial: Serial;
