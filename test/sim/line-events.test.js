'use strict';
// The modem-line events, line errors as they happen and queue sizes of the Windows module, on the
// simulated platform: WaitCommEvent's events for a change of the modem status and for line
// errors, ClearCommError's queue sizes, and a wait that a new mask, close or an unplug ends.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { corvane } = require('../support/module');
const sim = require('../support/sim');
const { callbackOf, until } = require('../support/calls');
const { freshPort } = require('../support/fresh-sim-port');
const { api } = require('../support/port-class-pairs');
const { port } = require('../support/port-promises');

const MS = { CTS: 0x10, DSR: 0x20, RING: 0x40, RLSD: 0x80 };
const EV = { CTS: 0x0008, DSR: 0x0010, RLSD: 0x0020, BREAK: 0x0040, ERR: 0x0080, RING: 0x0100 };
const WATCHED = EV.CTS | EV.DSR | EV.RLSD | EV.RING | EV.ERR | EV.BREAK;
const LINES = (cts, dsr, dcd, ri) => ({ cts, dsr, dcd, ri });
const waitLines = (fd) => callbackOf((cb) => corvane.waitLines(fd, cb)).then(({ args }) => args);

test('waitLines calls back at the next change of the modem status; one change ends every wait called before it', async () => {
  const fd = await freshPort('COM1');
  const waits = [waitLines(fd), waitLines(fd)];
  await until(() => sim.pending('COM1') === 1, 5000, 'one WaitCommEvent');
  assert.equal(sim.mask('COM1') & WATCHED, WATCHED);
  const rows = [
    [MS.CTS, LINES(true, false, false, false)],
    [MS.CTS | MS.DSR | MS.RLSD, LINES(true, true, true, false)],
    [MS.RING, LINES(false, false, false, true)],
  ];
  for (const [status, lines] of rows) {
    sim.setModemStatus('COM1', status);
    assert.deepEqual(await Promise.all(waits.splice(0)), [[null, lines], [null, lines]], `status ${status}`);
    waits.push(waitLines(fd), waitLines(fd));
    await until(() => sim.pending('COM1') === 1, 5000, 'the next WaitCommEvent');
  }
  // Line errors and input alone end no wait.
  sim.addLineErrors('COM1', 0x0008);
  sim.feed('COM1', Buffer.from('x'));
  await until(() => sim.callsOf('ClearCommError').length === 1, 5000, 'the line error taken');
  assert.equal(sim.pending('COM1'), 1);
  await callbackOf((cb) => corvane.close(fd, cb));
  for (const [error] of await Promise.all(waits)) {
    assert.equal(error.message, 'Waiting for line changes (WaitCommEvent): Operation aborted');
    assert.equal(error.code, 'ECANCELED');
  }
});

test('set leaves a wait in flight alone: the mask keeps its events and no new mask ends the wait', async () => {
  const fd = await freshPort('COM1');
  const waiting = waitLines(fd);
  await until(() => sim.pending('COM1') === 1, 5000, 'the WaitCommEvent');
  sim.clearCalls();
  for (const lines of [{ cts: false, dsr: false, rts: true }, { cts: true, dsr: true }]) {
    const { args } = await callbackOf((cb) => corvane.set(fd, lines, cb));
    assert.deepEqual(args, [null]);
  }
  assert.deepEqual(sim.callsOf('SetCommMask'), []);
  assert.equal(sim.mask('COM1') & WATCHED, WATCHED);
  assert.equal(sim.pending('COM1'), 1);
  sim.setModemStatus('COM1', MS.DSR);
  assert.deepEqual(await waiting, [null, LINES(false, true, false, false)]);
  // A mask set through another handle ends the WaitCommEvent with no event: it is made again.
  const next = waitLines(fd);
  await until(() => sim.pending('COM1') === 1, 5000, 'the next WaitCommEvent');
  const other = await port.open('COM1');
  await callbackOf((cb) => corvane.set(other, { cts: false, dsr: false }, cb));
  await until(() => sim.callsOf('WaitCommEvent').length === 2, 5000, 'the WaitCommEvent made again');
  await port.close(other);
  sim.setModemStatus('COM1', 0);
  assert.deepEqual(await next, [null, LINES(false, false, false, false)]);
  await callbackOf((cb) => corvane.close(fd, cb));
});

test('a line error ends a read waiting for its first byte when it happens, while a wait for the lines watches', async () => {
  const fd = await freshPort('COM1');
  const waiting = waitLines(fd);
  await until(() => sim.pending('COM1') === 1, 5000, 'the WaitCommEvent');
  const rows = [[0x0010, 'CE_BREAK', 'Break received'], [0x0008, 'CE_FRAME', 'Framing error'],
    [0x0004, 'CE_RXPARITY', 'Parity error'], [0x0002, 'CE_OVERRUN', 'Character buffer overrun']];
  for (const [flags, code, text] of rows) {
    const buffer = Buffer.alloc(8);
    const reading = callbackOf((cb) => corvane.read(fd, buffer, 0, 8, cb));
    await until(() => sim.pending('COM1') === 2, 5000, 'the read pending beside the wait');
    sim.addLineErrors('COM1', flags);
    const { args: [error] } = await reading;
    assert.equal(error.message, `Reading from COM port (ClearCommError): ${text}`);
    assert.equal(error.code, code);
    // The bytes after it come to the next read.
    sim.feed('COM1', Buffer.from('ok'));
    const { args } = await callbackOf((cb) => corvane.read(fd, buffer, 0, 8, cb));
    assert.deepEqual([args[0], buffer.toString('latin1', 0, args[1])], [null, 'ok'], code);
  }
  await callbackOf((cb) => corvane.close(fd, cb));
  assert.equal((await waiting)[0].code, 'ECANCELED');
});

test('an unplug fails the wait with the driver\'s code, EIO; a failed WaitCommEvent is labelled', async () => {
  let fd = await freshPort('COM1');
  const waiting = waitLines(fd);
  await until(() => sim.pending('COM1') === 1, 5000, 'the WaitCommEvent');
  sim.removeDevice('COM1', 1167);
  const [error] = await waiting;
  assert.deepEqual([error.message, error.code], ['Waiting for line changes (WaitCommEvent): Unknown error code 1167', 'EIO']);
  await callbackOf((cb) => corvane.close(fd, cb));

  fd = await freshPort('COM1');
  sim.fail('WaitCommEvent', 87);
  const [refused] = await waitLines(fd);
  assert.deepEqual([refused.message, refused.syscall], ['Waiting for line changes (WaitCommEvent): The parameter is incorrect', 'WaitCommEvent']);
  const { args: [closed] } = await callbackOf((cb) => corvane.close(fd, cb));
  assert.equal(closed, null);
  const [badFd] = await waitLines(fd);
  assert.equal(badFd.message, 'Waiting for line changes (WaitCommEvent): Invalid handle');
});

test('a wait whose GetOverlappedResult fails ends only once its WaitCommEvent has: the driver writes into its OVERLAPPED when it ends', async () => {
  const fd = await freshPort('COM1');
  sim.fail('GetOverlappedResult', 31);
  const [error] = await waitLines(fd);
  assert.deepEqual([error.message, error.code, error.syscall],
    ['Waiting for line changes (WaitCommEvent): Unknown error code 31', 'EIO', 'WaitCommEvent']);
  assert.equal(sim.pending('COM1'), 0);
  // A change, which would end a wait in flight, reaches nothing of the request that has gone; the
  // next wait sees it.
  sim.setModemStatus('COM1', MS.CTS);
  assert.deepEqual(await waitLines(fd), [null, LINES(true, false, false, false)]);
  await callbackOf((cb) => corvane.close(fd, cb));
});

test('getQueued: ClearCommError\'s bytes waiting both ways, and the writes the module still holds', async () => {
  const fd = await freshPort('COM1');
  sim.feed('COM1', Buffer.from('hello'));
  sim.holdOutput('COM1', true);
  const writes = [100, 20, 3].map((size) => callbackOf((cb) => corvane.write(fd, Buffer.alloc(size), cb)));
  await until(() => sim.pending('COM1') === 1, 5000, 'the first write pending');
  // The driver holds the write in flight; the two behind it are the module's.
  const { args } = await callbackOf((cb) => corvane.getQueued(fd, cb));
  assert.deepEqual(args, [null, { input: 5, output: 123 }]);
  sim.holdOutput('COM1', false);
  await Promise.all(writes);
  assert.deepEqual((await callbackOf((cb) => corvane.getQueued(fd, cb))).args, [null, { input: 5, output: 0 }]);
  await callbackOf((cb) => corvane.close(fd, cb));
});

test("a Port emits 'lines' from its kept wait, and ends with error (EIO) then close when the device goes while nothing else is pending", async () => {
  await sim.resetAfterTurn();
  sim.addDevice('COM5');
  const port = await api.Port.open('COM5');
  const events = [];
  port.on('lines', (lines) => events.push(lines));
  port.on('error', (error) => events.push(['error', error.code, error.message]));
  const closed = new Promise((resolve) => port.on('close', resolve));
  await until(() => sim.pending('COM5') === 1, 5000, "the Port's wait");
  sim.setModemStatus('COM5', MS.CTS | MS.RLSD);
  await until(() => events.length === 1, 5000, "the 'lines' event");
  await until(() => sim.pending('COM5') === 1, 5000, "the Port's next wait");
  sim.removeDevice('COM5', 1167);
  await closed;
  assert.deepEqual(events, [
    LINES(true, false, true, false),
    ['error', 'EIO', 'Waiting for line changes (WaitCommEvent): Unknown error code 1167'],
  ]);
  assert.equal(port.isOpen, false);
});
