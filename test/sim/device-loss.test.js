'use strict';
// A device removed while its port is open: the simulated unplug under a
// pending read, write and drain, then every later request of the port.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { corvane } = require('../support/module');
const sim = require('../support/sim');
const { losePort } = require('../reliability/device-loss');
const { callbackOf } = require('../support/calls');
const { freshPort } = require('../support/fresh-sim-port');
const { port } = require('../support/port-promises');

// The removal code, the text that FormatSystemError makes of it, and the code a program sees:
// both codes of an unplugged USB adapter are EIO, as on Linux, and so is Wine's 21
// (ERROR_NOT_READY) for a port whose device has gone.
const removals = [
  [5, 'Access denied', 'EACCES'],
  [21, 'Unknown error code 21', 'EIO'],
  [31, 'Unknown error code 31', 'EIO'],
  [1167, 'Unknown error code 1167', 'EIO'],
];

// The first handle the platform hands out: its low 32 bits have the top bit set, so an fd is their
// sign extension.
const FIRST_HANDLE = 0x80001000;

const LOST_REQUESTS = ['pending read', 'pending write', 'pending drain', 'later write', 'later read', 'later flush',
  'later drain', 'later set', 'later get', 'later getBaudRate', 'later update'];

for (const [code, text, name] of removals) {
  test(`an unplug with code ${code} ends every request through its callback; close works`, async () => {
    await sim.resetAfterTurn();
    sim.addDevice('COM5');
    sim.addDevice('COM6');
    sim.connect('COM5', 'COM6');
    sim.setNextHandle(FIRST_HANDLE);
    const figures = await losePort({
      corvane,
      name: 'COM5',
      peer: 'COM6',
      holdOutput: (hold) => sim.holdOutput('COM5', hold),
      whenPending: (n) => sim.until(() => sim.pending('COM5') === n, 5000),
      removeDevice: async () => sim.removeDevice('COM5', code),
      pendingWriteBytes: 64,
      hangTimeoutMs: 10000,
    });
    assert.deepEqual(figures.faultList, []);
    assert.deepEqual([figures.doubles, figures.hangs], [0, 0]);
    // The two opens run at once: each fd is the handle of its CreateFileA, in the order of those calls.
    const opened = sim.callsOf('CreateFileA').slice(0, 2).map(([, path]) => path.replace('\\\\.\\', ''));
    const fdOf = (name) => (FIRST_HANDLE | 0) + 4 * opened.indexOf(name);
    assert.deepEqual([...opened].sort(), ['COM5', 'COM6']);
    assert.deepEqual(figures.ended, {
      'open COM5': ['null', fdOf('COM5')],
      'open COM6': ['null', fdOf('COM6')],
      'primer read': ['null', 1],
      'primer write': 'null',
      'pending read': `Reading from COM port (ReadIOCompletion): ${text}`,
      'pending write': `Writing to COM port (GetOverlappedResult): ${text}`,
      'pending drain': `Draining connection (FlushFileBuffers): ${text}`,
      'later write': `Writing to COM port (WriteFileEx): ${text}`,
      'later read': `Setting COM timeout (SetCommTimeouts): ${text}`,
      'later flush': `Flushing connection (PurgeComm): ${text}`,
      'later drain': `Draining connection (FlushFileBuffers): ${text}`,
      'later set': `Setting options on COM port (SetCommMask): ${text}`,
      'later get': `Getting control settings on COM port (GetCommModemStatus): ${text}`,
      'later getBaudRate': `Getting baud rate (GetCommState): ${text}`,
      'later update': `Update (GetCommState): ${text}`,
      close: 'null',
      'open again': 'Opening COM5: File not found',
      'close peer': 'null',
    });
    assert.deepEqual(figures.codes, {
      ...Object.fromEntries(LOST_REQUESTS.map((label) => [label, name])),
      'open again': 'ENOENT',
    });
    await new Promise(setImmediate);  // the last close's thread is joined right after its callback
    assert.deepEqual(sim.counts(), { handles: 0, devices: 0, threads: 0, events: 0, keys: 0, sets: 0, registrations: 0 });
  });
}

// Wine ends a pending read with 109 (ERROR_BROKEN_PIPE) when the port's input is purged while
// bytes arrive, though Windows documents that a purge leaves pending reads alone; it ends one so
// too when the device has gone, and then ClearCommError fails as well. The port's own flush of the
// input cancels the read's wait for its first byte before it purges and has it made again after;
// a read whose cancel did not take (Wine answers ERROR_NOT_FOUND now and then) ends with 109.
const NOT_FOUND = 1168;
test('a read that ends with 109 goes on after its port\'s own input flush, and is EIO once the device has gone', async (t) => {
  const flushInput = (fd) => callbackOf((cb) => corvane.flush(fd, { output: false }, cb));
  const cases = [
    ['its port flushed the input', flushInput,
      { bytes: 'x', calls: ['ReadFileEx', 'CancelIoEx', 'PurgeComm', 'ReadFileEx', 'ClearCommError'] }],
    ['its port flushed the input and the cancel did not take', (fd) => {
      sim.fail('CancelIoEx', NOT_FOUND);
      return flushInput(fd);
    }, { bytes: 'x', calls: ['ReadFileEx', 'CancelIoEx', 'PurgeComm', 'ClearCommError', 'ReadFileEx', 'ClearCommError'] }],
    // Another opener's purge is not this port's: the read ends as the driver said.
    ['another handle flushed the input', async () => {
      const other = await port.open('COM5');
      await callbackOf((cb) => corvane.flush(other, { output: false }, cb));
      await port.close(other);
    }, { message: 'Reading from COM port (ReadIOCompletion): Unknown error code 109', code: 'EPIPE', errno: 109 }],
    ['the device went', async () => sim.removeDevice('COM5', 109),
      { message: 'Reading from COM port (ReadIOCompletion): Unknown error code 109', code: 'EIO', errno: 109 }],
  ];
  for (const [name, act, expected] of cases) {
    await t.test(name, async () => {
      const fd = await freshPort('COM5', { purgeReadCode: 109 });
      const buffer = Buffer.alloc(4);
      const read = callbackOf((cb) => corvane.read(fd, buffer, 0, 4, cb));
      await sim.until(() => sim.pending('COM5') === 1, 5000);
      await act(fd);
      if (expected.bytes) {
        // The read is pending again, and takes what comes after the flush.
        await sim.until(() => sim.callsOf('ReadFileEx').length === 2 && sim.pending('COM5') === 1, 5000);
        sim.feed('COM5', Buffer.from(expected.bytes));
      }
      const { args: [error, count] } = await read;
      if (expected.bytes) {
        assert.deepEqual([error, buffer.toString('latin1', 0, count)], [null, expected.bytes]);
        assert.deepEqual(sim.calls().map(([op]) => op)
          .filter((op) => ['ReadFileEx', 'CancelIoEx', 'PurgeComm', 'ClearCommError'].includes(op)), expected.calls);
      } else {
        assert.deepEqual({ message: error.message, code: error.code, errno: error.errno }, expected);
      }
      await callbackOf((cb) => corvane.close(fd, cb));
    });
  }
});
