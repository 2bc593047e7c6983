'use strict';
// The simulated Windows platform of the sim build, as tests drive it.
// It loads <build>/sim_control.node, where <build> is $CORVANE_SIM_BUILD
// (relative to the repository root, or absolute) or build/sim. Load
// corvane.node from the same folder: both add-ons then share one
// libcorvane_sim.so, so one simulated machine. The simulator's own tests are
// C++ (test/cpp/sim_*_test.cc).
//
// Every function may be called while the module's threads run. A Windows
// call, argument or setting that the module does not use is not modelled:
// the simulator names it on standard error and aborts the process.
//
// Machine
//   reset()                      empty machine; waits up to 5 s for simulated threads
//                                to end, then throws while any still runs
//   resetAfterTurn()             a Promise: reset() after a turn of the loop, in which the
//                                requests that have called back let go of their threads
//   setNextHandle(value)         number or BigInt; the next handle is exactly
//                                that value (handles then go on in steps of 4)
//   holdThreads(bool, releaseHeld = true)
//                                true: new threads wait before they run anything;
//                                false: they run at once, and the held ones go on
//                                unless releaseHeld is false
//   holdRoutines(bool)           true: the completion routines of I/O that ends wait, queued
//                                to their threads; false: they run
//   counts()                     { handles, devices, threads, events, keys, sets, registrations }
// Devices
//   addDevice(name, { dcb, modemStatus, mask, writeLimit } = {})
//                                dcb: DCB fields over the driver default
//   removeDevice(name, code = 5) unplug: pending I/O ends with code, later
//                                calls on its handles fail with it
//   connect(nameA, nameB)        null-modem pair
//   openDevice(name) -> fd       as the module's CreateFileA would
//   feed(name, Buffer)           bytes arrive in the input queue
//   output(name) -> Buffer       every byte sent so far
//   inputLength(name)            bytes received and not yet read
//   holdOutput(name, bool)       writes stay pending and FlushFileBuffers
//                                blocks until released
//   setWriteLimit(name, n|null)  bytes per write completion
//   addLineErrors(name, flags)   CE_ flags that the next ClearCommError reports; each raises
//                                its WaitCommEvent event (EV_BREAK, EV_ERR)
//   purgeEndsReads(name, code)   an input purge ends the pending reads with code, as
//                                Wine's driver does with 109; 0: it leaves them
//   dcb(name) / setDcb(name, fields)
//                                every field by its Windows name, plus the
//                                32-bit flags word as `flags`
//   lines(name) -> { rts, dtr, brk }
//   mask(name) / setMask(name, v), setModemStatus(name, bits)
//                                a change of the modem status raises EV_CTS, EV_DSR, EV_RLSD,
//                                EV_RING for WaitCommEvent, as input raises EV_RXCHAR
//   pending(name)                I/O pending on the device, blocked flushes included
// Faults and log
//   fail(op, code, times = 1, skip = 0)
//                                times: a count, or Infinity; 0 removes it;
//                                the first skip calls still pass
//   pend(op, times = 1, skip = 0) ReadFile starts its read and answers
//                                ERROR_IO_PENDING even when it ends at once
//   absent(op, bool)             GetProcAddress finds no op
//   clearFaults()
//   calls() -> [[op, ...args]]   handles as signed numbers, addresses as
//                                numbers, a DCB as an object of its fields,
//                                COMMTIMEOUTS as an array of five
//   callsOf(op)                  the entries of calls() for one operation
//   threadCalls() -> [[thread, op, ...args]]
//                                calls() with the simulated thread that made each: its
//                                number in the order CreateThread made them since the
//                                last reset, from 1; 0 for any other thread
//   clearCalls()
// Setup database and registry
//   loadSetup(scenario | path to a JSON file, { notify = true })
//                                a port scenario of test/fixtures/ports/ as
//                                it stands; replaces both, then (unless notify
//                                is false) notifies a COM port interface arrival
// Device notifications
//   notifyInterface(guid, arrival, link = '')
//                                the system's notice of a device interface of the class
//                                ('{86E0D1E0-8089-11D0-9CE4-08003E301F73}': COM ports)
//                                arriving (true) or removed; every registration for it
//                                gets its callback on a thread of its own; returns once
//                                they have returned, with their number
// Helpers
//   until(predicate, ms, what)   resolves once predicate() is true (waiting.js)

const fs = require('node:fs');
const path = require('node:path');
const { until } = require('./waiting');

const root = path.resolve(__dirname, '..', '..');
const buildDir = path.resolve(root, process.env.CORVANE_SIM_BUILD || path.join('build', 'sim'));
const controlPath = path.join(buildDir, 'sim_control.node');
if (!fs.existsSync(controlPath)) {
  throw new Error(`${controlPath} is missing: build it with cmake --build ${buildDir} --target sim_control`);
}
const control = require(controlPath);

// The DCB crosses as its 28 bytes, read here by the layout Windows documents
// for it: an independent check of the simulator's declaration.
const DCB_FIELDS = [
  ['DCBlength', 0, 4], ['BaudRate', 4, 4], ['flags', 8, 4], ['wReserved', 12, 2], ['XonLim', 14, 2],
  ['XoffLim', 16, 2], ['ByteSize', 18, 1], ['Parity', 19, 1], ['StopBits', 20, 1], ['XonChar', 21, 1],
  ['XoffChar', 22, 1], ['ErrorChar', 23, 1], ['EofChar', 24, 1], ['EvtChar', 25, 1], ['wReserved1', 26, 2],
];
// The bit fields of the flags word: name, first bit, width.
const DCB_BITS = [
  ['fBinary', 0, 1], ['fParity', 1, 1], ['fOutxCtsFlow', 2, 1], ['fOutxDsrFlow', 3, 1], ['fDtrControl', 4, 2],
  ['fDsrSensitivity', 6, 1], ['fTXContinueOnXoff', 7, 1], ['fOutX', 8, 1], ['fInX', 9, 1], ['fErrorChar', 10, 1],
  ['fNull', 11, 1], ['fRtsControl', 12, 2], ['fAbortOnError', 14, 1], ['fDummy2', 15, 17],
];
const mask = (width) => (width === 32 ? 0xffffffff : 2 ** width - 1);

function dcbFields(bytes) {
  const fields = {};
  for (const [name, offset, size] of DCB_FIELDS) fields[name] = bytes.readUIntLE(offset, size);
  for (const [name, shift, width] of DCB_BITS) fields[name] = Math.floor(fields.flags / 2 ** shift) & mask(width);
  return fields;
}

// The bytes with the given fields written over them: `flags` first, then
// each bit field, then the rest.
function dcbBytes(fields, base) {
  const bytes = Buffer.from(base);
  for (const key of Object.keys(fields)) {
    if (!DCB_FIELDS.some(([name]) => name === key) && !DCB_BITS.some(([name]) => name === key)) {
      throw new Error(`sim: no DCB field ${key}`);
    }
  }
  let flags = fields.flags ?? bytes.readUInt32LE(8);
  for (const [name, shift, width] of DCB_BITS) {
    if (fields[name] === undefined) continue;
    const cleared = flags - (Math.floor(flags / 2 ** shift) & mask(width)) * 2 ** shift;
    flags = cleared + (fields[name] & mask(width)) * 2 ** shift;
  }
  for (const [name, offset, size] of DCB_FIELDS) {
    const value = name === 'flags' ? flags : fields[name];
    if (value !== undefined) bytes.writeUIntLE(size === 4 ? value >>> 0 : value & (2 ** (8 * size) - 1), offset, size);
  }
  return bytes;
}

const inspect = (name) => control.inspect(name);
const configure = (name, settings) => control.configure(name, settings);

function addDevice(name, { dcb, ...settings } = {}) {
  control.addDevice(name, settings);
  if (dcb) setDcb(name, dcb);
}

function setDcb(name, fields) {
  configure(name, { dcb: dcbBytes(fields, inspect(name).dcb) });
}

function fail(op, code, times = 1, skip = 0) {
  // The old spelling of pend('ReadFile'), kept for callers not yet moved.
  if (op === 'ReadFile' && code === 997) return control.pend(op, times, skip);
  return control.fail(op, code, times, skip);
}

const readable = (entry) => entry.map((arg) => (Buffer.isBuffer(arg) ? dcbFields(arg) : arg));
const calls = () => control.calls().map(readable);
const threadCalls = () => control.threadCalls().map(readable);

// The interface class of COM ports, whose notifications the module registers for.
const COM_PORT_INTERFACE = '{86E0D1E0-8089-11D0-9CE4-08003E301F73}';

// As on Windows, the ports that come and go with a new setup are told to those who registered
// for COM port interfaces, unless `notify` is false.
function loadSetup(scenario, { notify = true } = {}) {
  control.loadSetup(typeof scenario === 'string' ? JSON.parse(fs.readFileSync(scenario, 'utf8')) : scenario);
  if (notify) control.notifyInterface(COM_PORT_INTERFACE, true, '');
}

// A close's thread may still be leaving its procedure when the close has let go of the port: it
// ends by itself, without this thread, so a reset waits for it.
function reset() {
  const deadline = Date.now() + 5000;
  for (;;) {
    try {
      return control.reset();
    } catch (error) {
      if (!/still run/.test(error.message) || Date.now() > deadline) throw error;
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 1);
    }
  }
}

// A request lets go of its thread right after its callback, and the Promises the callback settled
// run before that (the thread takes a request made meanwhile, or exits and is joined then): so a
// test that resets after awaiting a callback waits a turn of the loop first.
async function resetAfterTurn() {
  await new Promise(setImmediate);
  reset();
}

module.exports = {
  buildDir,
  reset,
  resetAfterTurn,
  setNextHandle: control.setNextHandle,
  holdThreads: (hold, { releaseHeld = true } = {}) => control.holdThreads(hold, releaseHeld),
  holdRoutines: control.holdRoutines,
  counts: control.counts,
  addDevice,
  removeDevice: control.removeDevice,
  connect: control.connect,
  openDevice: control.openDevice,
  feed: control.feed,
  output: control.output,
  inputLength: (name) => inspect(name).inputLength,
  holdOutput: (name, hold) => configure(name, { hold }),
  setWriteLimit: (name, writeLimit) => configure(name, { writeLimit }),
  addLineErrors: (name, lineErrors) => configure(name, { lineErrors }),
  purgeEndsReads: (name, purgeReadCode) => configure(name, { purgeReadCode }),
  dcb: (name) => dcbFields(inspect(name).dcb),
  setDcb,
  lines: (name) => inspect(name).lines,
  mask: (name) => inspect(name).mask,
  setMask: (name, value) => configure(name, { mask: value }),
  setModemStatus: (name, modemStatus) => configure(name, { modemStatus }),
  pending: (name) => inspect(name).pending,
  fail,
  pend: (op, times = 1, skip = 0) => control.pend(op, times, skip),
  absent: control.absent,
  clearFaults: control.clearFaults,
  calls,
  callsOf: (op) => calls().filter((entry) => entry[0] === op),
  threadCalls,
  clearCalls: control.clearCalls,
  loadSetup,
  COM_PORT_INTERFACE,
  notifyInterface: (guid, arrival, link = '') => control.notifyInterface(guid, arrival, link),
  until,
};
