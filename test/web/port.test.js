'use strict';
// SerialPort on the binary under test: open's options and states, a port that cannot be opened,
// the signals, and forget; the ports are named by path (requestPort({ path })).
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { corvane, onWindows, onLinux } = require('../support/module');
const { nullModemPairs } = require('../support/null-modem');
const { web } = require('../support/serial-port-pairs');

const sim = onWindows || onLinux ? null : require('../support/sim');
const [[nameA, nameB], [nameC]] = nullModemPairs();
const FAST = { baudRate: 115200 };
const portAt = (path) => web.serial.requestPort({ path });
const rejection = (promise) => promise.then(() => assert.fail('the Promise resolved'), (error) => error);

test('open refuses wrong options with a TypeError and its code before it opens anything', async () => {
  const port = await portAt(nameA);
  const cases = [
    [undefined, /^"baudRate" is required$/, 'ERR_INVALID_ARG_VALUE'],
    [{}, /^"baudRate" is required$/, 'ERR_INVALID_ARG_VALUE'],
    ['9600', /^The options of open must be an object, not '9600'$/, 'ERR_INVALID_ARG_TYPE'],
    [{ baudRate: 0 }, /^"baudRate" must be greater than zero$/, 'ERR_OUT_OF_RANGE'],
    [{ baudRate: -1 }, /^"baudRate" must be an integer from 0 to 4294967295, not -1$/, 'ERR_OUT_OF_RANGE'],
    [{ baudRate: 2 ** 32 }, /^"baudRate" must be an integer from 0 to 4294967295/, 'ERR_OUT_OF_RANGE'],
    [{ baudRate: NaN }, /^"baudRate" must be an integer/, 'ERR_OUT_OF_RANGE'],
    [{ baudRate: 'fast' }, /^"baudRate" must be an integer/, 'ERR_INVALID_ARG_TYPE'],
    [{ baudRate: 9600, dataBits: 6 }, /^"dataBits" must be 7 or 8, not 6$/, 'ERR_INVALID_ARG_VALUE'],
    [{ baudRate: 9600, dataBits: 300 }, /^"dataBits" must be an integer from 0 to 255, not 300$/, 'ERR_OUT_OF_RANGE'],
    [{ baudRate: 9600, stopBits: 3 }, /^"stopBits" must be 1 or 2, not 3$/, 'ERR_INVALID_ARG_VALUE'],
    [{ baudRate: 9600, parity: 'mark' }, /^"parity" must be one of 'none', 'even', 'odd', not 'mark'$/, 'ERR_INVALID_ARG_VALUE'],
    [{ baudRate: 9600, bufferSize: 0 }, /^"bufferSize" must be greater than zero$/, 'ERR_OUT_OF_RANGE'],
    [{ baudRate: 9600, bufferSize: 16 * 1024 * 1024 + 1 }, /^"bufferSize" must be at most 16777216, not 16777217$/, 'ERR_OUT_OF_RANGE'],
    [{ baudRate: 9600, flowControl: 'xon' }, /^"flowControl" must be one of 'none', 'hardware', not 'xon'$/, 'ERR_INVALID_ARG_VALUE'],
  ];
  sim?.clearCalls();
  for (const [options, message, code] of cases) {
    const error = await rejection(port.open(options));
    assert.ok(error instanceof TypeError && message.test(error.message), `${JSON.stringify(options)}: ${error}`);
    assert.equal(error.code, code, JSON.stringify(options));
  }
  if (sim) assert.deepEqual(sim.callsOf('CreateFileA'), [], 'nothing was opened');
  // Values as Web IDL converts them: a numeric string, a fraction cut, the largest buffer.
  await port.open({ baudRate: '115200', dataBits: 8.9, stopBits: 1.5, bufferSize: 16 * 1024 * 1024, parity: 'none' });
  await port.close();
});

test('open, close and the signals refuse a port in the wrong state with an InvalidStateError', async () => {
  const port = await portAt(nameA);
  const name = (promise) => rejection(promise).then((error) => error.name);
  assert.deepEqual([port.readable, port.writable], [null, null]);
  assert.equal(await name(port.close()), 'InvalidStateError');
  assert.equal(await name(port.getSignals()), 'InvalidStateError');
  assert.equal(await name(port.setSignals({})), 'InvalidStateError', 'the state is checked first');

  const opening = port.open(FAST);
  assert.equal(await name(port.open(FAST)), 'InvalidStateError', 'an open while one runs');
  await opening;
  assert.equal(await name(port.open(FAST)), 'InvalidStateError', 'an open of an open port');
  assert.equal(await name(port.open({ baudRate: 9600, dataBits: 6 })), 'InvalidStateError', 'before the checks');
  assert.equal(await name(port.open({})), 'TypeError', 'after the conversion');
  assert.equal(await name(port.setSignals({})), 'TypeError', 'a dictionary with no member');
  assert.equal(await name(port.setSignals()), 'TypeError');

  const closing = port.close();
  assert.deepEqual([port.readable, port.writable], [null, null], 'none while closing');
  assert.equal(await name(port.close()), 'InvalidStateError', 'a close while one runs');
  await closing;
  // Closed, it opens again.
  await port.open(FAST);
  assert.notEqual(port.readable, null);
  await port.close();
});

test('a port that cannot be opened rejects with a NetworkError carrying the system message, and stays closed', async () => {
  const path = onLinux ? '/dev/corvane-no-such-port' : 'COM99';
  const port = await portAt(path);
  assert.deepEqual(port.getInfo(), {});
  for (let i = 0; i < 2; i++) {
    const error = await rejection(port.open(FAST));
    assert.equal(error.name, 'NetworkError');
    assert.ok(error instanceof DOMException);
    // The numeric code Web IDL gives the name, and corvane's Error, with its own code, as cause.
    assert.equal(error.code, DOMException.NETWORK_ERR);
    assert.equal(error.message, error.cause.message);
    assert.match(error.message, new RegExp(`^Opening ${path}: `));
    assert.equal(error.cause.code, 'ENOENT');
  }
});

test('the signals: getSignals reads the input lines, setSignals drives those given and keeps the rest', async () => {
  const port = await portAt(nameA);
  await port.open(FAST);
  try {
    if (sim) {
      assert.deepEqual(sim.lines(nameA), { rts: true, dtr: true, brk: false }, 'DTR and RTS raised at open');
      sim.setModemStatus(nameA, 0x0010 | 0x0040); // CTS, RING
      assert.deepEqual(await port.getSignals(), { dataCarrierDetect: false, clearToSend: true, ringIndicator: true, dataSetReady: false });
      sim.setModemStatus(nameA, 0x0020 | 0x0080); // DSR, RLSD
      assert.deepEqual(await port.getSignals(), { dataCarrierDetect: true, clearToSend: false, ringIndicator: false, dataSetReady: true });
      await port.setSignals({ break: true });
      assert.deepEqual(sim.lines(nameA), { rts: true, dtr: true, brk: true });
      // Not waited for: they still reach the device in call order.
      await Promise.all([port.setSignals({ dataTerminalReady: false }), port.setSignals({ requestToSend: 0, break: '' })]);
      assert.deepEqual(sim.lines(nameA), { rts: false, dtr: false, brk: false });
    } else if (onWindows) {
      // Wine's pseudo-terminals have no modem status; the output lines fail silently.
      assert.equal((await rejection(port.getSignals())).name, 'NetworkError');
      await port.setSignals({ dataTerminalReady: false, break: true });
    } else {
      // A pseudo-terminal has no modem lines (test/linux/modem-lines.test.js shows the lines).
      for (const call of [port.getSignals(), port.setSignals({ requestToSend: false })]) {
        const error = await rejection(call);
        assert.equal(error.name, 'NetworkError');
        assert.equal(error.cause.code, 'ENOTTY');
      }
    }
  } finally {
    await port.close();
  }
});

test('a port is opened for this program alone', { skip: onWindows && 'Wine does not refuse a second open' }, async () => {
  const port = await portAt(nameB);
  await port.open(FAST);
  try {
    const [error] = await new Promise((resolve) => corvane.open(nameB, { baudRate: 9600, dataBits: 8 }, (...args) => resolve(args)));
    assert.equal(error?.code, onLinux ? 'EBUSY' : 'EACCES', String(error));
  } finally {
    await port.close();
  }
});

test('a port named by path is the same object each time; forget closes it and no request finds it again', async () => {
  const port = await portAt(nameC);
  assert.equal(await portAt(nameC), port);
  assert.deepEqual(port.getInfo(), {}, 'no USB identity');
  assert.notEqual(port.getInfo(), port.getInfo(), 'a fresh object each time');
  assert.equal(port.connected, true);
  await port.open(FAST);
  const reader = port.readable.getReader();
  const reading = rejection(reader.read());
  await Promise.all([port.forget(), port.forget()]);
  assert.equal((await reading).name, 'NetworkError', 'its streams end');
  assert.equal(port.connected, false);
  assert.deepEqual([port.readable, port.writable], [null, null]);
  assert.equal((await rejection(port.open(FAST))).name, 'InvalidStateError');
  assert.equal((await rejection(portAt(nameC))).name, 'NotFoundError');
  assert.equal((await web.serial.getPorts()).includes(port), false);
  // The device is closed: the low-level open takes it.
  const [error, fd] = await new Promise((resolve) => corvane.open(nameC, { baudRate: 9600, dataBits: 8, lock: true }, (...args) => resolve(args)));
  assert.equal(error, null);
  await new Promise((resolve) => corvane.close(fd, resolve));
});

test('requestPort refuses wrong filters with a TypeError, and finds no port with a NotFoundError', async () => {
  const cases = [
    [{ filters: [{}] }, 'A filter must provide a property to filter by.'],
    [{ filters: [null] }, 'A filter must provide a property to filter by.'],
    [{ filters: [{ usbProductId: 0x6001 }] }, 'A filter containing a usbProductId must also specify a usbVendorId.'],
    [{ filters: [{ usbVendorId: 0x0403 }, { bluetoothServiceClassId: 0x1101, usbProductId: 1 }] },
      'A filter cannot specify both bluetoothServiceClassId and usbVendorId or usbProductId.'],
    [{ filters: 5 }, '"filters" must be an iterable object, not 5'],
    ['ports', "The options of requestPort must be an object, not 'ports'"],
  ];
  for (const [options, message] of cases) {
    const error = await rejection(web.serial.requestPort(options));
    assert.ok(error instanceof TypeError, `${JSON.stringify(options)}: ${error}`);
    assert.equal(error.message, message);
  }
  for (const options of [{ filters: [{ usbVendorId: 0xfffe }] }, { filters: [{ bluetoothServiceClassId: 'serial_port' }] },
    { path: nameA, filters: [{ usbVendorId: 0x0403 }] }]) {
    const error = await rejection(web.serial.requestPort(options));
    assert.equal(error.name, 'NotFoundError', JSON.stringify(options));
  }
  assert.equal((await rejection(web.serial.requestPort({ url: 'tcp://127.0.0.1:4001' }))).name, 'NotSupportedError');
});

test('the constructors throw: ports come from serial', () => {
  assert.throws(() => new web.SerialPort(), { name: 'TypeError', message: 'Illegal constructor' });
  assert.throws(() => new web.Serial(), { name: 'TypeError', message: 'Illegal constructor' });
  assert.equal(Object.prototype.toString.call(web.serial), '[object Serial]');
});
