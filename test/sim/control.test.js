'use strict';
const assert = require('node:assert/strict');
const { test, beforeEach } = require('node:test');
const { corvane } = require('../support/module');
const sim = require('../support/sim');
const { callbackOf, assertThrowsTypeError, neverCalled, messagesOf } = require('../support/calls');
const { freshPort } = require('../support/sim-port');

let fd;
beforeEach(async () => {
  fd = await freshPort('COM1');
});

const { callsOf } = sim;

test('update changes the rate and the settings given; every other field stays as the device had it', async () => {
  // 7E2, DTR control enable, RTS control toggle with CTS flow, XON/XOFF off.
  const device = { BaudRate: 9600, ByteSize: 7, Parity: 2, StopBits: 2, flags: 0x3015, XonLim: 77 };
  // Each row: the options of update, and the fields that differ from the device's afterwards.
  const rows = [
    [{ baudRate: 57600 }, { BaudRate: 57600 }],
    [{ baudRate: 9600, dataBits: 5, parity: 'odd' }, { ByteSize: 5, Parity: 1 }],
    [{ baudRate: 9600, stopBits: 1.5, parity: 'N' }, { StopBits: 1, Parity: 0 }],
    [{ baudRate: 9600, stopBits: 1 }, { StopBits: 0 }],
    [{ baudRate: 9600, dataBits: undefined, parity: undefined, xon: undefined }, {}],
    [{ baudRate: 9600, xon: true, xoff: 1 }, { fOutX: 1, fInX: 1 }],
    // RTS/CTS off: RTS stays raised instead of following the toggle; DTR control stays.
    [{ baudRate: 9600, rtscts: false }, { fOutxCtsFlow: 0, fRtsControl: 1 }],
    [{ baudRate: 9600, rtscts: true }, { fRtsControl: 2 }],
  ];
  for (const [options, changed] of rows) {
    sim.setDcb('COM1', device);
    const before = sim.dcb('COM1');
    const { args } = await callbackOf((cb) => corvane.update(fd, options, cb));
    assert.deepEqual(args, [null], JSON.stringify(options));
    const expected = { ...before, ...changed };
    delete expected.flags;
    const after = sim.dcb('COM1');
    delete after.flags;
    assert.deepEqual(after, expected, JSON.stringify(options));
  }
  sim.setDcb('COM1', { flags: 0x0011 });
  await callbackOf((cb) => corvane.update(fd, { baudRate: 9600, rtscts: false }, cb));
  assert.equal(sim.dcb('COM1').fRtsControl, 0, 'RTS control off stays off');
  await callbackOf((cb) => corvane.update(fd, { baudRate: 9600, rtscts: true }, cb));
  assert.deepEqual([sim.dcb('COM1').fOutxCtsFlow, sim.dcb('COM1').fRtsControl, sim.dcb('COM1').fDtrControl], [1, 2, 1]);
  const rate = await callbackOf((cb) => corvane.getBaudRate(fd, cb));
  assert.deepEqual(rate.args, [null, { baudRate: 9600 }]);
});

test('update refuses a character size the device cannot take, as open does', async () => {
  const { args } = await callbackOf((cb) => corvane.update(fd, { baudRate: 9600, dataBits: 9 }, cb));
  assert.deepEqual(messagesOf(args), ['Update (SetCommState): The parameter is incorrect']);
  assert.equal(callsOf('SetCommState')[0][2].ByteSize, 9);
});

test('update with baudRate undefined requests the rate 0; its failures carry their labels', async () => {
  const zero = await callbackOf((cb) => corvane.update(fd, { baudRate: undefined }, cb));
  assert.equal(callsOf('SetCommState')[0][2].BaudRate, 0);
  assert.deepEqual(messagesOf(zero.args), ['Update (SetCommState): The parameter is incorrect']);
  const bogus = await callbackOf((cb) => corvane.update(0, { baudRate: '19200' }, cb));
  assert.deepEqual(messagesOf(bogus.args), ['Update (GetCommState): Invalid handle']);
  assertThrowsTypeError(() => corvane.update(fd, Object.create({ baudRate: 1 }), 'x'),
    'Third argument must be a function');
});

test('set with an empty object lowers RTS and DTR, clears break and both mask bits', async () => {
  sim.setMask('COM1', 0x0019);
  const { args } = await callbackOf((cb) => corvane.set(fd, { lowLatency: true }, cb));
  assert.deepEqual(args, [null]);
  assert.deepEqual(callsOf('EscapeCommFunction').map((c) => c[2]), [4, 6, 9]);
  assert.equal(sim.mask('COM1'), 0x0001);
  assert.deepEqual(sim.lines('COM1'), { rts: false, dtr: false, brk: false });
});

test('set drives each line by the truthiness of its option', async () => {
  const rows = [
    [{ rts: 'false' }, [3, 6, 9]],
    [{ rts: 0 }, [4, 6, 9]],
    [{ rts: '' }, [4, 6, 9]],
    [{ rts: null, dtr: {}, brk: 1 }, [4, 5, 8]],
  ];
  for (const [options, codes] of rows) {
    sim.clearCalls();
    await callbackOf((cb) => corvane.set(fd, options, cb));
    assert.deepEqual(callsOf('EscapeCommFunction').map((c) => c[2]), codes, JSON.stringify(options));
  }
});

test('set rewrites only the CTS and DSR bits of the event mask', async () => {
  sim.setMask('COM1', 0x0011);
  await callbackOf((cb) => corvane.set(fd, { cts: true, dsr: false }, cb));
  assert.equal(sim.mask('COM1'), 0x0009);

  sim.setMask('COM1', 0x0001);
  sim.fail('GetCommMask', 6);
  await callbackOf((cb) => corvane.set(fd, { dsr: true }, cb));
  assert.equal(sim.mask('COM1'), 0x0010, 'a failed GetCommMask leaves only the requested bits');

  const failed = await callbackOf((cb) => corvane.set(12345, {}, cb));
  assert.deepEqual(messagesOf(failed.args), ['Setting options on COM port (SetCommMask): Invalid handle']);
});

test('get reports CTS, DSR, DCD and the ring indicator', async () => {
  const rows = [
    [0x0040, { cts: false, dsr: false, dcd: false, lowLatency: false, ri: true }],
    [0x0010 | 0x0080, { cts: true, dsr: false, dcd: true, lowLatency: false, ri: false }],
    [0x0020, { cts: false, dsr: true, dcd: false, lowLatency: false, ri: false }],
  ];
  for (const [status, expected] of rows) {
    sim.setModemStatus('COM1', status);
    const { args } = await callbackOf((cb) => corvane.get(fd, cb));
    assert.deepEqual(args, [null, expected]);
    assert.deepEqual(Object.keys(args[1]), ['cts', 'dsr', 'dcd', 'lowLatency', 'ri']);
  }
  const failed = await callbackOf((cb) => corvane.get(12345, cb));
  assert.deepEqual(messagesOf(failed.args),
    ['Getting control settings on COM port (GetCommModemStatus): Invalid handle']);
  const rate = await callbackOf((cb) => corvane.getBaudRate(12345, cb));
  assert.deepEqual(messagesOf(rate.args), ['Getting baud rate (GetCommState): Invalid handle']);
  assertThrowsTypeError(() => corvane.get(fd), 'Second argument must be a function');
  assertThrowsTypeError(() => corvane.close('1', neverCalled()), 'First argument must be an int');
});
