'use strict';
// A device removed while its port is open: the simulated unplug under a
// pending read, write and drain, then every later request of the port.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { corvane } = require('../support/module');
const sim = require('../support/sim');
const { losePort } = require('../reliability/device-loss');

// The removal code, the text that FormatSystemError makes of it, and the code a program sees:
// both codes of an unplugged USB adapter are EIO, as on Linux.
const removals = [
  [5, 'Access denied', 'EACCES'],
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
