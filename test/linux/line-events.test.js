'use strict';
// The modem-line events, line errors and queue sizes of the Linux module, through the ioctl
// double (doubles/): a pseudo-terminal has no modem lines and sees no line errors, so the double
// answers TIOCMIWAIT, TIOCGICOUNT and TIOCOUTQ as a serial driver would, and hands back read(2)
// chunks as a driver that marks line errors (PARMRK) does. What a pseudo-terminal does itself
// (no modem lines, 0xFF doubled under PARMRK, FIONREAD) is shown without the double.
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { binaryPath, onLinux } = require('../support/module');
const { startPair } = require('../../scripts/socat-pairs');
const { doubleEnvironment, linesOf } = require('./doubles/with-double');

const skip = !onLinux && 'the Linux module';
const TIOCM = { CTS: 0x020, CAR: 0x040, RNG: 0x080, DSR: 0x100 };
const LINES = (cts, dsr, dcd, ri) => ({ cts, dsr, dcd, ri });
const hex = (bytes) => Buffer.from(bytes).toString('hex');

// Runs a scenario of doubles/events.js with the double on the pair's first end; returns its
// outcome and the double's log.
function scenario(t, name, argument = null, { state = '', chunks = {} } = {}) {
  const { links: [device, peer] } = startPair();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-double-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const env = doubleEnvironment(dir, device, state, chunks);
  const stdout = execFileSync(process.execPath, [path.join(__dirname, 'doubles', 'events.js'), binaryPath, device, peer,
    name, JSON.stringify(argument)], { env, encoding: 'utf8', timeout: 60000 });
  const log = fs.existsSync(env.CORVANE_DOUBLE_LOG) ? fs.readFileSync(env.CORVANE_DOUBLE_LOG, 'utf8').trim().split('\n') : [];
  return { outcome: JSON.parse(stdout), log };
}

test('waitLines calls back once at the next change; one change ends every wait, the counters keep a change between waits, close ends a wait', { skip }, (t) => {
  const { outcome } = scenario(t, 'waits');
  assert.deepEqual(outcome.both, [LINES(true, false, false, false), LINES(true, false, false, false)]);
  assert.equal(outcome.waitsForOne, 1, 'the two waits share one TIOCMIWAIT');
  assert.deepEqual(outcome.between, LINES(true, true, false, false));
  assert.equal(outcome.waitsAfterBetween, outcome.waitsForOne, 'the change between the waits needed no TIOCMIWAIT');
  assert.deepEqual(outcome.closed, [
    ['wait', { message: 'Waiting for line changes (TIOCMIWAIT): Operation canceled', code: 'ECANCELED' }],
    ['close', null],
  ]);
});

test("a Port emits 'lines' at each change of CTS, DSR, DCD and RI", { skip }, (t) => {
  const changes = [TIOCM.CTS, TIOCM.CTS | TIOCM.DSR, TIOCM.DSR | TIOCM.CAR, TIOCM.DSR | TIOCM.CAR | TIOCM.RNG, 0];
  const { outcome } = scenario(t, 'port-lines', changes);
  assert.deepEqual(outcome, [
    LINES(true, false, false, false), LINES(true, true, false, false), LINES(false, true, true, false),
    LINES(false, true, true, true), LINES(false, false, false, false),
  ]);
});

// A driver's marked stream: 0xFF 0xFF a data 0xFF, 0xFF 0x00 X an error on X, 0xFF 0x00 0x00 a
// break. The counters grow before the marks they count come, and tell them apart.
const MARKED = Buffer.from([0x41, 0xff, 0xff, 0x42, 0xff, 0x00, 0x58, 0x43, 0xff, 0x00, 0x00, 0x44, 0xff, 0x00, 0x59, 0x45]);

test('read reports line errors as on Windows: the bytes before, then the error; every 0xFF data byte once', { skip }, (t) => {
  const steps = [
    { trigger: true }, // "hi": the counters are taken as they stand
    { state: 'icount.frame 1\nicount.brk 1\nicount.parity 1\nicount.overrun 1' },
    { trigger: true }, {}, {}, {}, {}, {}, {}, {},
    // A mark cut between two reads of the device, and a doubled 0xFF cut so too; without counters
    // that tell (none grew) an error on a byte other than 0 is a framing error where parity is off.
    { trigger: true }, { trigger: true }, {}, { trigger: true },
  ];
  const chunks = { 1: Buffer.from('hi'), 2: MARKED, 3: Buffer.from([0x46, 0xff]), 4: Buffer.from([0x00, 0x5a, 0x47, 0xff]), 5: Buffer.from([0xff, 0x48]) };
  const { outcome, log } = scenario(t, 'reads', steps, { chunks });
  assert.deepEqual(outcome, [
    hex('hi'),
    hex([0x41, 0xff, 0x42]), 'CE_FRAME', hex([0x58, 0x43]), 'CE_BREAK', hex([0x44]), 'CE_RXPARITY', hex([0x59, 0x45]), 'CE_OVERRUN',
    hex([0x46]), 'CE_FRAME', hex([0x5a, 0x47]), hex([0xff, 0x48]),
  ]);
  // Each chunk was read from the device once; the rest came from what the port kept.
  assert.deepEqual(linesOf(log, 'read'), ['read 2', 'read 16', 'read 2', 'read 4', 'read 2']);
});

test("a Port emits 'lineError' between the bytes around it and reads on", { skip }, (t) => {
  const chunks = { 1: Buffer.from('hi'), 2: MARKED };
  const { outcome } = scenario(t, 'port-reads', [[null, 2], ['icount.frame 1\nicount.brk 1\nicount.parity 1', 9]], { chunks });
  const texts = { CE_FRAME: 'Framing error', CE_BREAK: 'Break received', CE_RXPARITY: 'Parity error' };
  const lineError = (code) => ['lineError', code, `Reading from port (read): ${texts[code]}`];
  assert.deepEqual(outcome, [
    ['data', hex('hi')], ['data', hex([0x41, 0xff, 0x42])], lineError('CE_FRAME'), ['data', hex([0x58, 0x43])],
    lineError('CE_BREAK'), ['data', hex([0x44])], lineError('CE_RXPARITY'), ['data', hex([0x59, 0x45])],
  ]);
});

test("Web Serial's readable ends with BreakError, FramingError, ParityError and BufferOverrunError on Linux too", { skip }, (t) => {
  const marks = Buffer.from([0x61, 0xff, 0x00, 0x00, 0x62, 0xff, 0x00, 0x63, 0x64, 0xff, 0x00, 0x65, 0x66]);
  const state = 'icount.brk 1\nicount.parity 1\nicount.overrun 1';
  const { outcome } = scenario(t, 'web-reads', { state, reads: 8 }, { chunks: { 1: Buffer.from('x'), 2: marks } });
  assert.deepEqual(outcome, [hex('x'), hex('a'), 'BreakError', hex('b'), 'ParityError', hex('cd'), 'FramingError', hex('ef'), 'BufferOverrunError']);
});

test('getQueued counts input as the reads hand it out and output held by the module and by the driver', { skip }, (t) => {
  const { outcome } = scenario(t, 'queued', null, { state: 'outq 4096' });
  // The terminal doubled the three 0xFF bytes (FIONREAD says 9); a read then takes the six.
  assert.deepEqual(outcome.input, { input: 6, output: 4096 });
  assert.equal(outcome.read, 'ab\xffc\xff\xff');
  // What write(2) did not take is the module's; the driver says it holds 4096 more.
  const { error, queued, taken, size, written } = outcome.output;
  assert.equal(error, null);
  assert.ok(taken > 0 && taken < size, `the kernel took ${taken} of ${size}`);
  assert.deepEqual(queued, { input: 0, output: size - taken + 4096 });
  assert.equal(written, null, 'the write still waits');
});

test('on a pseudo-terminal, without modem lines, a wait for the lines lasts until the device goes; a Port gets no event and no error', { skip }, async () => {
  const { corvane } = require('../support/module');
  const { api } = require('../support/port-class-pairs');
  const { call } = require('../support/waiting');
  const pair = startPair();
  const [, fd] = await call((cb) => corvane.open(pair.links[0], { baudRate: 9600, dataBits: 8 }, cb));
  const port = await api.Port.open(pair.links[1], { baudRate: 9600 });
  const events = [];
  for (const name of ['lines', 'error', 'close']) port.on(name, (value) => events.push([name, value]));
  let waited = null;
  const waiting = call((cb) => corvane.waitLines(fd, cb)).then((args) => { waited = args; });
  // Bytes cross, modem calls fail, and the wait goes on.
  const [getError] = await call((cb) => corvane.get(fd, cb));
  assert.equal(getError.code, 'ENOTTY');
  port.write('ping');
  const buffer = Buffer.alloc(4);
  await call((cb) => corvane.read(fd, buffer, 0, 4, cb));
  assert.equal(waited, null);
  assert.deepEqual(events, []);
  await port.close();
  assert.deepEqual(events.map(([name]) => name), ['close']);
  pair.child.kill('SIGKILL');
  await waiting;
  assert.equal(waited[0].message, 'Waiting for line changes (TIOCMIWAIT): Input/output error');
  assert.equal(waited[0].code, 'EIO');
  await call((cb) => corvane.close(fd, cb));
});
