'use strict';
// corvane/promises over the binary under test (the simulated build natively, the Windows DLL inside
// Wine): what each function resolves to, and that failures and wrong arguments reject with the
// Errors of the callback API.
const assert = require('node:assert/strict');
const path = require('node:path');
const { test } = require('node:test');
const { corvane, onWindows } = require('../support/module');
const { nullModemPairs } = require('../support/null-modem');

// promises.js takes its functions from index.js, whose loader refuses this platform natively:
// give it the binary under test instead.
const index = path.resolve(__dirname, '..', '..', 'index.js');
const { createApi } = require('../../lib/api.js');
require.cache[index] = { id: index, filename: index, loaded: true, exports: { ...corvane, ...createApi(corvane) } };
const serial = require('../../promises.js');

const [[nameA, nameB]] = nullModemPairs();
const NOT_A_PORT = 0x7ffffff0;

test('each function resolves to its result, or to undefined where it has none', async () => {
  // The binary's fourteen functions (not the device watch that the Port layer uses inside), then the layer.
  const fourteen = Object.keys(corvane).filter((key) => key !== 'watchDevices');
  assert.deepEqual(Object.keys(serial), [...fourteen, 'Port', 'AbortError', 'createPortPair', 'watch', 'waitFor']);
  const a = await serial.open(nameA, { baudRate: 115200, dataBits: 8 });
  const b = await serial.open(nameB, { baudRate: 115200, dataBits: 8 });
  try {
    assert.ok(Number.isInteger(a) && Number.isInteger(b));
    // A plain Uint8Array serves as well as a Buffer, as the declarations say.
    assert.equal(await serial.write(a, new Uint8Array([0x70, 0x69, 0x6e, 0x67])), undefined);
    const buffer = new Uint8Array(8);
    let got = 0;
    while (got < 4) got += await serial.read(b, buffer, got, 8 - got);
    assert.equal(Buffer.from(buffer.subarray(0, got)).toString('latin1'), 'ping');

    assert.deepEqual(await serial.getBaudRate(a), { baudRate: 115200 });
    assert.equal(await serial.update(a, { baudRate: 9600 }), undefined);
    assert.deepEqual(await serial.getBaudRate(a), { baudRate: 9600 });
    assert.equal(await serial.set(a, { rts: true, dtr: true }), undefined);
    assert.equal(await serial.flush(a), undefined);
    assert.equal(await serial.drain(a), undefined);
    if (onWindows) {
      // Wine's pseudo-terminals have no modem status.
      await assert.rejects(serial.get(a), { message: 'Getting control settings on COM port (GetCommModemStatus): Unknown error code 50' });
    } else {
      assert.deepEqual(Object.keys(await serial.get(a)), ['cts', 'dsr', 'dcd', 'lowLatency', 'ri']);
    }
    assert.ok(Array.isArray(await serial.list()));
  } finally {
    assert.equal(await serial.close(a), undefined);
    assert.equal(await serial.close(b), undefined);
  }
});

test('a failure rejects with the Error that the callback receives', async () => {
  const viaCallback = await new Promise((resolve) => corvane.flush(NOT_A_PORT, resolve));
  const rejected = await serial.flush(NOT_A_PORT).then(() => assert.fail('resolved'), (error) => error);
  assert.ok(rejected instanceof Error);
  assert.equal(rejected.message, 'Flushing connection (PurgeComm): Invalid handle');
  assert.equal(rejected.message, viaCallback.message);
  assert.equal(rejected.code, 'EBADF');
  assert.equal(rejected.code, viaCallback.code);
  await assert.rejects(serial.read(NOT_A_PORT, Buffer.alloc(1), 0, 1), { message: 'Setting COM timeout (SetCommTimeouts): Invalid handle' });
});

test('wrong arguments reject (the call itself never throws) with the TypeError or RangeError', async () => {
  const cases = [
    [() => serial.open(123, {}), TypeError, 'ERR_INVALID_ARG_TYPE', 'First argument must be a string'],
    [() => serial.open(nameA, null), TypeError, 'ERR_INVALID_ARG_TYPE', 'Second argument must be an object'],
    [() => serial.update(NOT_A_PORT, {}), TypeError, 'ERR_INVALID_ARG_VALUE', '"baudRate" must be set on options object'],
    [() => serial.close('3'), TypeError, 'ERR_INVALID_ARG_TYPE', 'First argument must be an int'],
    [() => serial.write(NOT_A_PORT, 'text'), TypeError, 'ERR_INVALID_ARG_TYPE', 'Second argument must be a buffer'],
    [() => serial.read(NOT_A_PORT, Buffer.alloc(4), 2, 4), TypeError, 'ERR_INVALID_ARG_VALUE', "'bytesToRead' + 'offset' cannot be larger than the buffer's length"],
    [() => serial.read(NOT_A_PORT, Buffer.alloc(4), -1, 1), RangeError, 'ERR_OUT_OF_RANGE', "'offset' must be an integer from 0 to 2147483647"],
    [() => serial.read(NOT_A_PORT, Buffer.alloc(4), 0, 0), RangeError, 'ERR_OUT_OF_RANGE', "'bytesToRead' must be a positive integer"],
  ];
  for (const [call, ErrorType, code, message] of cases) {
    const pending = call();
    assert.ok(pending instanceof Promise, message);
    await assert.rejects(pending, (error) => error.constructor === ErrorType && error.code === code && error.message === message);
  }
});
