'use strict';
// Modem lines, break, RS-485 and the low-latency flag, which pseudo-terminals lack: through the
// ioctl double (test/linux/doubles) preloaded into a child process; and the real failures on a
// pseudo-terminal without it.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { corvane } = require('../support/module');
const { callbackOf, messagesOf } = require('../support/calls');
const { port } = require('../support/port-promises');
const { startPair } = require('../../scripts/socat-pairs');
const { withDouble, linesOf } = require('./doubles/with-double');

const { links: [pathA] } = startPair();
const OPEN = { baudRate: 9600, dataBits: 8 };
const TIOCM = { DTR: 0x002, RTS: 0x004, CAR: 0x040, CTS: 0x020, DSR: 0x100, RNG: 0x080 };
// The double's log of the modem lines, break and RS-485 requests.
const LINE_REQUESTS = ['TIOCMBIS', 'TIOCMBIC', 'TIOCSBRK', 'TIOCCBRK', 'TIOCSRS485'];

test('get reports CTS, DSR, DCD and RI from the modem bits and lowLatency from the driver flag', (t) => {
  const rows = [
    [0, 0, { cts: false, dsr: false, dcd: false, lowLatency: false, ri: false }],
    [TIOCM.CTS | TIOCM.RNG, 0, { cts: true, dsr: false, dcd: false, lowLatency: false, ri: true }],
    [TIOCM.DSR | TIOCM.CAR, 1, { cts: false, dsr: true, dcd: true, lowLatency: true, ri: false }],
    [TIOCM.CTS | TIOCM.DSR | TIOCM.CAR | TIOCM.RTS | TIOCM.DTR, 0, { cts: true, dsr: true, dcd: true, lowLatency: false, ri: false }],
  ];
  for (const [bits, lowLatency, expected] of rows) {
    const { outcomes } = withDouble(t, pathA, [['open', OPEN], ['get'], ['close']], `modem ${bits}\nlowlatency ${lowLatency}\n`);
    assert.deepEqual(outcomes[1], [null, expected], `modem bits ${bits}`);
    assert.deepEqual(Object.keys(outcomes[1][1]), ['cts', 'dsr', 'dcd', 'lowLatency', 'ri']);
  }
});

test('set raises and lowers RTS and DTR and drives break; cts and dsr choose nothing', (t) => {
  const { outcomes, log } = withDouble(t, pathA, [['open', { ...OPEN, hupcl: true }],
    ['set', { rts: true, dtr: false, brk: true, cts: true, dsr: true }],
    ['set', { dtr: true }],
    ['set', {}], ['close']]);
  assert.deepEqual(outcomes.slice(1), [[null], [null], [null], [null]]);
  assert.deepEqual(linesOf(log, ...LINE_REQUESTS), [
    `TIOCMBIS ${TIOCM.DTR}`, // open: hupcl raises DTR
    `TIOCMBIS ${TIOCM.RTS}`, `TIOCMBIC ${TIOCM.DTR}`, 'TIOCSBRK',
    `TIOCMBIS ${TIOCM.DTR}`, `TIOCMBIC ${TIOCM.RTS}`, 'TIOCCBRK',
    `TIOCMBIC ${TIOCM.RTS | TIOCM.DTR}`, 'TIOCCBRK',
  ]);
});

test('open holds DTR off without hupcl, and puts the driver in RS-485 mode for rtsMode toggle', (t) => {
  const { outcomes, log } = withDouble(t, pathA, [['open', { ...OPEN, rtscts: true, rtsMode: 'toggle' }], ['close']]);
  assert.equal(outcomes[0][0], null);
  // SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND
  assert.deepEqual(linesOf(log, ...LINE_REQUESTS), ['TIOCSRS485 3', `TIOCMBIC ${TIOCM.DTR}`]);
});

// A device may answer the rise of DTR at once (a modem's greeting, a board's boot banner): open
// discards only what had arrived before it was called, so its flush comes before the settings
// and the lines, and the answer stays for the first read.
test('open flushes before it writes the settings and raises DTR, and keeps what the device sends in answer', { skip: process.getuid() !== 0 && 'the double injects the answer with TIOCSTI, which needs root' }, (t) => {
  const { outcomes, log } = withDouble(t, pathA, [['open', { ...OPEN, hupcl: true }], ['take', 8], ['close']], 'dtr-answer 65\n');
  assert.deepEqual(outcomes.slice(1), [[null, 'A'], [null]]);
  assert.deepEqual(log.map((line) => line.split(' ')[0]), ['TCFLSH', 'TCSETS2', 'TIOCMBIS']);
  assert.equal(log[0], 'TCFLSH 2', 'both queues (TCIOFLUSH)');
});

test('drain waits while the output does not leave, and close ends it', (t) => {
  const { outcomes } = withDouble(t, pathA, [['open', OPEN], ['drain-then-close']], 'drain block\n');
  assert.deepEqual(outcomes.slice(1), ['waiting', ['Draining connection (tcdrain): Operation canceled'], [null]]);
});

test('on a pseudo-terminal, without modem lines, set and get report the real failure', async () => {
  const fd = await port.open(pathA);
  try {
    for (const [options, label] of [[{ rts: true }, 'TIOCMBIS'], [{}, 'TIOCMBIC']]) {
      assert.deepEqual(messagesOf((await callbackOf((cb) => corvane.set(fd, options, cb))).args),
        [`Setting options on port (${label}): Inappropriate ioctl for device`]);
    }
    assert.deepEqual(messagesOf((await callbackOf((cb) => corvane.get(fd, cb))).args),
      ['Getting control settings on port (TIOCMGET): Inappropriate ioctl for device']);
  } finally {
    await port.close(fd);
  }
});
