'use strict';
// The Windows rules of SerialPort that only the simulated platform can show: line errors as the
// readable's errors, a failed read followed by a fresh readable, the close of writable waiting for
// the device to send its output, and which queues cancel and abort discard.
const assert = require('node:assert/strict');
const { test, beforeEach } = require('node:test');
const { onWindows, onLinux } = require('../support/module');

const skip = (onWindows || onLinux) && 'these rules are shown on the simulated platform';

if (!skip) {
  const sim = require('../support/sim');
  const { until } = require('../support/calls');
  const { web } = require('../support/serial-port-pairs');
  const NAME = 'COM3';
  const PURGE = { TXCLEAR: 0x0004, RXCLEAR: 0x0008 };

  let port;
  beforeEach(async () => {
    await sim.resetAfterTurn();
    sim.addDevice(NAME);
    port = await web.serial.requestPort({ path: NAME });
    await port.open({ baudRate: 115200 });
    sim.clearCalls();
  });
  const closePort = () => port.close();
  const text = (bytes) => Buffer.from(bytes).toString();

  test('a line error ends the readable with its name after the bytes before it; a fresh readable reads on', async () => {
    const rows = [[0x0010 | 0x0008, 'BreakError'], [0x0008, 'FramingError'], [0x0004, 'ParityError'],
      [0x0002, 'BufferOverrunError'], [0x0001, 'BufferOverrunError']];
    for (const [flags, name] of rows) {
      sim.feed(NAME, Buffer.from('abc'));
      sim.addLineErrors(NAME, flags);
      const reader = port.readable.getReader();
      assert.equal(text((await reader.read()).value), 'a', name);
      const error = await reader.read().then(() => null, (e) => e);
      assert.equal(error?.name, name);
      assert.match(error.message, /^Reading from COM port \(ClearCommError\): /);
      assert.equal(error.cause.syscall, 'ClearCommError');
      reader.releaseLock();
      const next = port.readable.getReader();
      assert.equal(text((await next.read()).value), 'bc', name);
      next.releaseLock();
    }
    await closePort();
  });

  test('any other read failure ends the readable with an UnknownError, and a fresh readable follows', async () => {
    sim.fail('ReadFileEx', 87);
    const first = port.readable;
    const reader = first.getReader();
    const error = await reader.read().then(() => null, (e) => e);
    assert.equal(error?.name, 'UnknownError');
    assert.equal(error.message, 'Reading from COM port (ReadFileEx): The parameter is incorrect');
    reader.releaseLock();
    sim.feed(NAME, Buffer.from('ok'));
    const next = port.readable;
    assert.notEqual(next, first);
    const again = next.getReader();
    assert.equal(text((await again.read()).value), 'ok');
    again.releaseLock();
    await closePort();
  });

  test('writer.close() resolves only once the device has sent what was written', async () => {
    sim.holdOutput(NAME, true);
    const writer = port.writable.getWriter();
    writer.write(Buffer.from('held'));
    const drains = writer.close().then(() => sim.callsOf('FlushFileBuffers').length);
    await until(() => sim.pending(NAME) === 1, 5000, 'the write to pend');
    sim.holdOutput(NAME, false);
    assert.equal(await drains, 1, 'the drain ran before close resolved');
    assert.equal(sim.output(NAME).toString(), 'held');
    await closePort();
  });

  test('cancel discards the receive queue and abort the transmit queue, each the other left alone', async () => {
    const reader = port.readable.getReader();
    await reader.cancel();
    const writer = port.writable.getWriter();
    await writer.abort();
    const flags = sim.callsOf('PurgeComm').map((call) => call[2]);
    // The abort's own flush, and the one its signal makes for a write going out: output only.
    assert.deepEqual(flags[0], PURGE.RXCLEAR);
    assert.ok(flags.length >= 2 && flags.slice(1).every((f) => f === PURGE.TXCLEAR), JSON.stringify(flags));
    await closePort();
  });

  test('abort cancels the write going out, which rejects with the reason, and then clears the transmit queue', async () => {
    sim.holdOutput(NAME, true);
    const writer = port.writable.getWriter();
    const settled = [];
    const going = writer.write(Buffer.from('held')).then(() => settled.push('written'), (error) => settled.push(error));
    await until(() => sim.pending(NAME) === 1, 5000, 'the write to pend');
    const reason = new Error('stop');
    await writer.abort(reason);
    await going;
    assert.deepEqual(settled, [reason]);
    assert.equal(sim.pending(NAME), 0, 'nothing of the write is pending');
    const [[, , , , overlapped]] = sim.callsOf('WriteFileEx');
    assert.ok(sim.callsOf('CancelIoEx').some(([, , cancelled]) => cancelled === overlapped), 'the write was cancelled');
    assert.deepEqual([...new Set(sim.callsOf('PurgeComm').map((call) => call[2]))], [PURGE.TXCLEAR]);
    sim.holdOutput(NAME, false);
    assert.equal(sim.output(NAME).length, 0, 'the aborted bytes never went out');
    await closePort();
  });
} else {
  test('the Windows rules of SerialPort on the simulated platform', { skip }, () => {});
}
