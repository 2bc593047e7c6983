// Types of corvane/promises: the functions of corvane returning Promises.
//
// Each Promise settles exactly once: it resolves with the result of the request, or rejects with
// the Error (a CorvaneError) that the callback would have received. Wrong arguments reject with the TypeError that
// the callback function would have thrown, and nothing is started.

import type {
  BaudRateInfo, Fd, FlushQueues, InputLines, OpenOptions, PortInfo, PortStatus, QueuedBytes, SetOptions, UpdateOptions,
} from './index';

export type {
  BaudRateInfo, CorvaneError, Fd, FlushQueues, InputLines, OpenOptions, Parity, PortInfo, PortStatus, QueuedBytes, RtsMode,
  SetOptions, StopBits, UpdateOptions,
} from './index';
export type {
  LineChanges, PortChange, PortFilter, PortOptions, PortPair, PortSettings, ReadOptions, ReadUntilOptions, WaitOptions, Watcher,
  WatchOptions,
} from './index';
export { AbortError, Port, createPortPair, watch, waitFor } from './index';

export function set(fd: Fd, options: SetOptions): Promise<void>;
export function get(fd: Fd): Promise<PortStatus>;
export function getBaudRate(fd: Fd): Promise<BaudRateInfo>;
/** Resolves with the fd of the opened port. */
export function open(path: string, options: OpenOptions): Promise<Fd>;
export function update(fd: Fd, options: UpdateOptions): Promise<void>;
/** Pending reads and writes on the port reject with code 'ECANCELED', as corvane's `close` says. */
export function close(fd: Fd): Promise<void>;
/** Empties both queues, or those that `queues` does not set to false. */
export function flush(fd: Fd, queues?: FlushQueues): Promise<void>;
export function drain(fd: Fd): Promise<void>;
export function write(fd: Fd, buffer: Uint8Array): Promise<void>;
/** Resolves with the number of bytes read (at least 1), once the first byte has arrived. */
export function read(fd: Fd, buffer: Uint8Array, offset: number, bytesToRead: number): Promise<number>;
export function list(): Promise<PortInfo[]>;
/** Resolves once the break of `milliseconds` has ended. */
export function sendBreak(fd: Fd, milliseconds: number): Promise<void>;
/** Resolves with the lines at their next change, as corvane's `waitLines` says. */
export function waitLines(fd: Fd): Promise<InputLines>;
export function getQueued(fd: Fd): Promise<QueuedBytes>;
