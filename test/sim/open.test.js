'use strict';
const assert = require('node:assert/strict');
const { test, beforeEach } = require('node:test');
const { corvane } = require('../support/module');
const sim = require('../support/sim');
const { callbackOf } = require('../support/calls');

beforeEach(async () => {
  await sim.resetAfterTurn();
  sim.addDevice('COM3');
});

const open = (options, path = 'COM3') => callbackOf((cb) => corvane.open(path, options, cb));
const opsOf = () => sim.calls().map((entry) => entry[0]);

// The DCB that open hands to SetCommState (the device may still refuse it).
async function dcbAfterOpen(options) {
  await open(options);
  const [, , dcb] = sim.calls().find(([op]) => op === 'SetCommState');
  sim.reset();
  sim.addDevice('COM3');
  return dcb;
}

// The keyword, stop-bit and flags-word tables are the C++ unit tests' (test/cpp/device_settings_test.cc);
// here one row of each goes through open, beside the conversions of the option readers.
test('options map onto the DCB', async () => {
  const rows = [
    [{}, { BaudRate: 0, ByteSize: 0, Parity: 0, StopBits: 0, fOutxCtsFlow: 0, fRtsControl: 0, fDtrControl: 0 }],
    [{ baudRate: '115200' }, { BaudRate: 115200 }],
    [{ baudRate: 2147483647 }, { BaudRate: 2147483647 }],
    [{ baudRate: null, dataBits: true }, { BaudRate: 0, ByteSize: 1 }],
    [{ stopBits: 1.5 }, { StopBits: 1 }],
    [{ stopBits: '2' }, { StopBits: 2 }],
    [{ parity: 'Odd' }, { Parity: 1 }],
    [{ rtscts: true, rtsMode: 'TOGGLE' }, { fOutxCtsFlow: 1, fRtsControl: 3 }],
    [{ rtscts: true }, { fRtsControl: 2 }],
    [{ hupcl: true, xon: 1, xoff: 'yes' }, { fDtrControl: 1, fOutX: 1, fInX: 1 }],
  ];
  for (const [options, expected] of rows) {
    const dcb = await dcbAfterOpen(options);
    for (const [field, value] of Object.entries(expected)) {
      assert.equal(dcb[field], value, `${JSON.stringify(options)}: ${field}`);
    }
    assert.equal(dcb.fBinary, 1);
  }
});

test('the flags word keeps the driver bits outside flow and line control', async () => {
  sim.setDcb('COM3', { flags: 0x7fff });
  const dcb = await dcbAfterOpen({ xon: true, xoff: true });
  assert.equal(dcb.flags, 0x4fc3);
});

test('the eleven options are read once each, in order, through getters and prototypes', async () => {
  const read = [];
  const keys = ['baudRate', 'dataBits', 'parity', 'stopBits', 'rtscts', 'rtsMode', 'xon', 'xoff', 'xany', 'hupcl',
    'lock'];
  const proto = {};
  for (const key of keys) {
    Object.defineProperty(proto, key, { get() { read.push(key); return key === 'baudRate' ? 19200 : undefined; } });
  }
  const dcb = await dcbAfterOpen(Object.create(proto));
  assert.deepEqual(read, keys);
  assert.equal(dcb.BaudRate, 19200);
});

// The purges come before SetCommState raises DTR: a device's answer to the rise is kept.
test('a successful open makes these calls, purging before the settings, twice even when the first purge fails', async () => {
  sim.fail('PurgeComm', 31);
  const { args } = await open({ baudRate: 9600, dataBits: 8, hupcl: true });
  assert.equal(args[0], null);
  const calls = sim.calls();
  assert.deepEqual(calls.map((c) => c[0]),
    ['CreateFileA', 'GetCommState', 'PurgeComm', 'PurgeComm', 'SetCommState', 'SetCommTimeouts']);
  const [name, access, share, creation, flags] = calls[0].slice(1);
  assert.deepEqual([name, access, share, creation, flags], ['\\\\.\\COM3', 0xc0000000, 3, 3, 0x40000000]);
  assert.deepEqual(calls.slice(2, 4).map((c) => c[2]), [0x0008, 0x0004]);
  assert.equal(calls[4][2].fDtrControl, 1);
  assert.deepEqual(calls[5][2], [0, 0, 0, 0, 0]);
  assert.equal(args[1], calls[1][1] | 0, 'the fd is the low 32 bits of the handle, signed');
});

test('lock opens with share mode 0, and the device refuses a second open meanwhile', async () => {
  const locked = await open({ baudRate: 9600, dataBits: 8, lock: true });
  assert.equal(locked.args[0], null);
  assert.equal(sim.calls()[0][3], 0);
  const second = await open({ baudRate: 9600, dataBits: 8 });
  assert.deepEqual(second.args.map((e) => e.message), ['Opening COM3: Access denied']);
  assert.deepEqual({ ...second.args[0] }, { code: 'EACCES', errno: 5, syscall: 'CreateFile', path: 'COM3' });
});

test('an fd whose low 32 bits have the top bit set is negative and names the device again', async () => {
  sim.setNextHandle(-2147483644);
  const { args } = await open({ baudRate: 9600, dataBits: 8 });
  assert.deepEqual(args, [null, -2147483644]);
  const flushed = await callbackOf((cb) => corvane.flush(args[1], cb));
  assert.deepEqual(flushed.args, [null]);
});

test('each failing step reports its label, closes the handle once and calls back with one Error', async () => {
  const steps = [
    ['GetCommState', 6, 'Open (GetCommState): Invalid handle'],
    ['SetCommState', 87, 'Open (SetCommState): The parameter is incorrect'],
    ['SetCommTimeouts', 31, 'Open (SetCommTimeouts): Unknown error code 31'],
  ];
  for (const [op, code, message] of steps) {
    sim.reset();
    sim.addDevice('COM3');
    sim.fail(op, code);
    const { args } = await open({ baudRate: 9600, dataBits: 8 });
    assert.deepEqual(args.map((e) => e.message), [message]);
    assert.deepEqual([args[0].errno, args[0].syscall, args[0].path], [code, op, 'COM3'], op);
    const [[, handle]] = sim.callsOf('GetCommState');
    assert.deepEqual(sim.calls().at(-1), ['CloseHandle', handle], `${op}: the handle is closed last`);
    assert.equal(sim.callsOf('CloseHandle').filter(([, closed]) => closed === handle).length, 1);
    assert.equal(opsOf().includes('PurgeComm'), op !== 'GetCommState', `${op}: purged only once the device answered as a port`);
    assert.equal(sim.counts().devices, 0, 'no device handle is left open');
  }
});

// A BYTE holds 0 to 255: a size beyond it must not wrap into one the device takes (264 into 8).
test('a character size that a BYTE cannot hold is refused as the system refuses a size, by open and update', async () => {
  const refusal = async (call) => {
    const { args } = await callbackOf(call);
    assert.equal(args.length, 1);
    return [args[0].message, args[0].code, args[0].errno];
  };
  const openRefusal = async (dataBits) => {
    sim.reset();
    sim.addDevice('COM3');
    const refused = await refusal((cb) => corvane.open('COM3', { baudRate: 9600, dataBits }, cb));
    assert.equal(sim.counts().devices, 0, `${dataBits}: no device handle is left open`);
    return refused;
  };
  const expected = await openRefusal(9);
  assert.deepEqual(expected, ['Open (SetCommState): The parameter is incorrect', 'EINVAL', 87]);
  for (const dataBits of [255, 256, 264, 2 ** 31 - 1]) assert.deepEqual(await openRefusal(dataBits), expected, String(dataBits));

  const { args: [, fd] } = await open({ baudRate: 9600, dataBits: 8 });
  const updateRefusal = (dataBits) => refusal((cb) => corvane.update(fd, { baudRate: 9600, dataBits }, cb));
  const refusedUpdate = await updateRefusal(9);
  assert.equal(refusedUpdate[0], 'Update (SetCommState): The parameter is incorrect');
  for (const dataBits of [256, 264]) assert.deepEqual(await updateRefusal(dataBits), refusedUpdate, String(dataBits));
  assert.equal(sim.dcb('COM3').ByteSize, 8, 'the device keeps its size');
});

test('a failed open names the path as passed, cut to a label of 99 characters', async () => {
  const { args } = await open({}, 'COM42');
  assert.deepEqual(args.map((e) => e.message), ['Opening COM42: File not found']);
  const long = 'X'.repeat(150);
  const cut = await open({}, long);
  assert.deepEqual(cut.args.map((e) => e.message), [`Opening ${long.slice(0, 91)}: File not found`]);
});

test('a path is opened whole; one that cannot be named whole is refused before CreateFileA', async () => {
  sim.addDevice('COM3-LONGER-NAME');
  const whole = await open({ baudRate: 9600, dataBits: 8 }, 'COM3-LONGER-NAME');
  assert.equal(whole.args[0], null);
  assert.equal(sim.calls()[0][1], '\\\\.\\COM3-LONGER-NAME');

  sim.clearCalls();
  const refused = await open({}, 'C'.repeat(1020));
  assert.equal(refused.args.length, 1);
  assert.match(refused.args[0].message, /^Opening C+: The parameter is incorrect$/);
  assert.equal(refused.args[0].code, 'EINVAL');
  assert.deepEqual(opsOf(), []);
});
