'use strict';
// open, update, getBaudRate and close on real pseudo-terminals.
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const { test } = require('node:test');
const { corvane } = require('../support/module');
const { callbackOf, messagesOf } = require('../support/calls');
const { port } = require('../support/port-promises');
const { startPair, devicePath } = require('../../scripts/socat-pairs');
const { withDouble, linesOf } = require('./doubles/with-double');

const { links: [pathA, pathB] } = startPair();
const openFds = () => fs.readdirSync('/proc/self/fd').length;
// The line settings of a terminal as stty reads them from outside.
const stty = (path) => execFileSync('stty', ['-F', devicePath(path), '-a'], { encoding: 'utf8' });
const openResult = async (path, options) => messagesOf((await callbackOf((cb) => corvane.open(path, options, cb))).args);

// A pseudo-terminal keeps the rate, the stop bits and the flow control as written (stty cannot
// name a BOTHER rate); the rest of raw mode is the terminal's as open wrote it.
test('open writes raw mode and the settings a pseudo-terminal keeps, and getBaudRate reads the rate back', async () => {
  const rows = [
    [{ baudRate: 9600, dataBits: 8 }, ['cs8', '-parenb', '-cstopb', '-crtscts', '-ixon', '-ixoff', '-ixany', '-hupcl', 'clocal', 'cread', '-icanon', '-echo', '-isig', '-opost', '-icrnl']],
    [{ baudRate: 250000, dataBits: 8, stopBits: 2 }, ['cs8', 'cstopb']],
    [{ baudRate: 1200, dataBits: 8, rtscts: true, xon: true, xoff: true, xany: true, hupcl: true }, ['crtscts', 'ixon', 'ixoff', 'ixany', 'hupcl']],
  ];
  for (const [options, expected] of rows) {
    const fd = await port.open(pathA, options);
    try {
      const words = stty(pathA).split(/[\s;]+/).join(' ');
      for (const word of expected) assert.ok(` ${words} `.includes(` ${word} `), `${JSON.stringify(options)}: ${word} in\n${words}`);
      assert.deepEqual((await callbackOf((cb) => corvane.getBaudRate(fd, cb))).args, [null, { baudRate: options.baudRate }]);
    } finally {
      await port.close(fd);
    }
  }
});

// A pseudo-terminal keeps 8 data bits and no parity whatever is asked; the double keeps the
// settings as written, as a UART does, and logs them in stty's words.
test('open writes each character size, parity and stop bits (through the ioctl double)', (t) => {
  const rows = [
    [{ baudRate: 250000, dataBits: 7, parity: 'even', stopBits: 2 }, '250000 cs7 parenb -parodd -cmspar cstopb'],
    [{ baudRate: 1200, dataBits: 5, parity: 'odd' }, '1200 cs5 parenb parodd -cmspar -cstopb'],
    [{ baudRate: 1200, dataBits: 6, parity: 'mark' }, '1200 cs6 parenb parodd cmspar -cstopb'],
    [{ baudRate: 1200, dataBits: 8, parity: 'SP' }, '1200 cs8 parenb -parodd cmspar -cstopb'],
  ];
  for (const [options, words] of rows) {
    const { outcomes, log } = withDouble(t, pathA, [['open', options], ['getBaudRate'], ['close']]);
    assert.deepEqual(outcomes, [[null, outcomes[0][1]], [null, { baudRate: options.baudRate }], [null]], JSON.stringify(options));
    assert.deepEqual(linesOf(log, 'TCSETS2').map((line) => line.split(' ').slice(1, 7).join(' ')), [words]);
  }
});

// The double keeps what update writes, as a UART would: each setting given, the others as
// they were; a rate that reads back as another fails the update and leaves the one before.
test('update writes each character size, parity and flow control given (through the ioctl double)', (t) => {
  const { outcomes, log } = withDouble(t, pathA, [['open', { baudRate: 9600, dataBits: 8 }],
    ['update', { baudRate: 19200, dataBits: 7, parity: 'even' }],
    ['update', { baudRate: 19200, stopBits: 2, xoff: true }],
    ['update', { baudRate: 300, dataBits: 5, parity: 'mark', rtscts: true }], ['close']]);
  assert.deepEqual(outcomes.slice(1), [[null], [null], [null], [null]]);
  assert.deepEqual(linesOf(log, 'TCSETS2'), [
    'TCSETS2 9600 cs8 -parenb -parodd -cmspar -cstopb -crtscts -hupcl clocal cread -ixon -ixoff -ixany', // open
    'TCSETS2 19200 cs7 parenb -parodd -cmspar -cstopb -crtscts -hupcl clocal cread -ixon -ixoff -ixany',
    'TCSETS2 19200 cs7 parenb -parodd -cmspar cstopb -crtscts -hupcl clocal cread -ixon ixoff -ixany',
    'TCSETS2 300 cs5 parenb parodd cmspar cstopb crtscts -hupcl clocal cread -ixon ixoff -ixany',
  ]);

  const refused = withDouble(t, pathA, [['open', { baudRate: 9600, dataBits: 8 }],
    ['update', { baudRate: 250000, stopBits: 2 }], ['close']], 'rate 9600\n');
  assert.deepEqual(refused.outcomes.slice(1),
    [['Update (TCSETS2): the device did not take baudRate 250000 (it reads back 9600)'], [null]]);
  assert.deepEqual(linesOf(refused.log, 'TCSETS2').map((line) => line.split(' ').slice(1, 7).join(' ')), [
    '9600 cs8 -parenb -parodd -cmspar -cstopb', '250000 cs8 -parenb -parodd -cmspar cstopb',
    '9600 cs8 -parenb -parodd -cmspar -cstopb',
  ], 'the settings before are written back');
});

test('open fails with EINVAL, closing the device, for a setting the device did not take', async (t) => {
  const before = openFds();
  // A pseudo-terminal: 8 data bits and no parity, whatever open writes.
  const rows = [
    [{ baudRate: 9600, dataBits: 7 }, 'dataBits 7'],
    [{ baudRate: 9600, dataBits: 5, parity: 'odd' }, 'dataBits 5'],
    [{ baudRate: 9600, dataBits: 8, parity: 'even' }, "parity 'even'"],
    [{ baudRate: 9600, dataBits: 8, parity: 'odd', stopBits: 2 }, "parity 'odd'"],
    [{ baudRate: 9600, dataBits: 8, parity: 'mark' }, "parity 'mark'"],
    [{ baudRate: 9600, dataBits: 8, parity: 'space' }, "parity 'space'"],
  ];
  for (const [options, setting] of rows) {
    const { args } = await callbackOf((cb) => corvane.open(pathA, options, cb));
    assert.deepEqual(messagesOf(args), [`Open (TCSETS2): the device did not take ${setting}`]);
    assert.deepEqual({ ...args[0] }, { code: 'EINVAL', errno: 22, syscall: 'TCSETS2', path: pathA });
  }
  assert.equal(openFds(), before, 'no fd stays open');
  // A driver may round a rate it cannot make exactly: within 3% it is taken; one that reads back
  // as another rate is not.
  for (const [rate, outcome] of [[245000, null], [257000, null], [9600, 'the device did not take baudRate 250000 (it reads back 9600)'],
                                 [240000, 'the device did not take baudRate 250000 (it reads back 240000)']]) {
    const { outcomes } = withDouble(t, pathA, [['open', { baudRate: 250000, dataBits: 8 }]], `rate ${rate}\n`);
    assert.equal(outcomes[0][0], outcome === null ? null : `Open (TCSETS2): ${outcome}`, `read back ${rate}`);
  }
});

const BY_ID = '/dev/serial/by-id/usb-Silicon_Labs_CP2102N_USB_to_UART_Bridge_Controller_'
  + '9c2f8d6e1a4bec11a5e3c41d0b8c7f2e-if00-port0-and-a-tail-that-must-not-be-lost';

test('open fails with one Error, leaving nothing open, for what Linux or the device cannot do', async () => {
  const before = openFds();
  const rows = [
    [pathA, { baudRate: 9600, dataBits: 8, stopBits: 1.5 }, `Opening ${pathA}: 1.5 stop bits do not exist on Linux`, 'EINVAL', undefined],
    ['/dev/corvane-none', { baudRate: 9600, dataBits: 8 }, 'Opening /dev/corvane-none: No such file or directory', 'ENOENT', 'open'],
    // The label holds the whole path, however long: by-id names run past 100 characters.
    [BY_ID, { baudRate: 9600, dataBits: 8 }, `Opening ${BY_ID}: No such file or directory`, 'ENOENT', 'open'],
    ['/dev/null', { baudRate: 9600, dataBits: 8 }, 'Open (TCGETS2): Inappropriate ioctl for device', 'ENOTTY', 'TCGETS2'],
    [pathA, { baudRate: 9600, dataBits: 9 }, 'Open (TCSETS2): Invalid argument', 'EINVAL', 'TCSETS2'],
    [pathA, { dataBits: 8 }, 'Open (TCSETS2): Invalid argument', 'EINVAL', 'TCSETS2'],
    [pathA, { baudRate: 9600, dataBits: 8, rtscts: true, rtsMode: 'toggle' }, 'Open (TIOCSRS485): Inappropriate ioctl for device', 'ENOTTY', 'TIOCSRS485'],
  ];
  for (const [path, options, message, code, syscall] of rows) {
    const { args } = await callbackOf((cb) => corvane.open(path, options, cb));
    assert.deepEqual(messagesOf(args), [message]);
    assert.deepEqual([args[0].code, args[0].syscall, args[0].path], [code, syscall, path], message);
  }
  assert.equal(openFds(), before, 'no fd stays open');
});

test('lock: true excludes every other open of the device until close', async () => {
  const locked = await port.open(pathB, { baudRate: 9600, dataBits: 8, lock: true });
  const busy = `Opening ${pathB}: Device or resource busy`;
  assert.deepEqual(await openResult(pathB, { baudRate: 9600, dataBits: 8 }), [busy]);
  assert.deepEqual(await openResult(pathB, { baudRate: 9600, dataBits: 8, lock: true }), [busy]);
  await port.close(locked);
  const shared = await port.open(pathB, { baudRate: 9600, dataBits: 8 });
  const second = await port.open(pathB, { baudRate: 9600, dataBits: 8 });
  assert.deepEqual(await openResult(pathB, { baudRate: 9600, dataBits: 8, lock: true }), [busy]);
  await port.close(second);
  await port.close(shared);
});

// A pseudo-terminal keeps the rate, the stop bits and the flow control that update writes (the
// character size and parity are shown through the ioctl double below).
test('update changes the speed and the settings given; the others stay as the terminal has them', async () => {
  const fd = await port.open(pathA, { baudRate: 9600, dataBits: 8, stopBits: 2, xon: true });
  try {
    for (const baudRate of [115200, 250000, 31250, 9600]) {
      assert.equal(await port.ok((cb) => corvane.update(fd, { baudRate }, cb)), undefined);
      assert.deepEqual((await callbackOf((cb) => corvane.getBaudRate(fd, cb))).args, [null, { baudRate }]);
    }
    const rows = [
      [{ baudRate: 19200 }, ['cstopb', '-crtscts', 'ixon', '-ixoff']],
      [{ baudRate: 19200, stopBits: 1, rtscts: true }, ['-cstopb', 'crtscts', 'ixon', '-ixoff']],
      [{ baudRate: 38400, xon: false, xoff: true }, ['-ixon', 'ixoff', '-cstopb', 'crtscts']],
      [{ baudRate: 38400, stopBits: 2, rtscts: false, parity: undefined, xoff: undefined }, ['cstopb', '-crtscts', '-ixon', 'ixoff']],
    ];
    for (const [options, expected] of rows) {
      assert.equal(await port.ok((cb) => corvane.update(fd, options, cb)), undefined);
      const words = stty(pathA).split(/[\s;]+/);
      for (const word of expected) assert.ok(words.includes(word), `${JSON.stringify(options)}: ${word} in\n${words.join(' ')}`);
      assert.deepEqual((await callbackOf((cb) => corvane.getBaudRate(fd, cb))).args, [null, { baudRate: options.baudRate }]);
    }
    // What the terminal does not take fails as at open, with update's label; so do the values
    // that open refuses.
    const failures = [
      [{ baudRate: 0 }, 'Update (TCSETS2): Invalid argument', 'TCSETS2'],
      [{ baudRate: 9600, dataBits: 9 }, 'Update (TCSETS2): Invalid argument', 'TCSETS2'],
      [{ baudRate: 9600, stopBits: 1.5 }, 'Update: 1.5 stop bits do not exist on Linux', undefined],
      [{ baudRate: 9600, dataBits: 7 }, 'Update (TCSETS2): the device did not take dataBits 7', 'TCSETS2'],
      [{ baudRate: 9600, stopBits: 1, parity: 'even' }, "Update (TCSETS2): the device did not take parity 'even'", 'TCSETS2'],
    ];
    for (const [options, message, syscall] of failures) {
      const { args } = await callbackOf((cb) => corvane.update(fd, options, cb));
      assert.deepEqual(messagesOf(args), [message]);
      assert.deepEqual([args[0].code, args[0].syscall], ['EINVAL', syscall], message);
    }
    assert.deepEqual((await callbackOf((cb) => corvane.getBaudRate(fd, cb))).args, [null, { baudRate: 38400 }],
      'a refused update changes nothing');
    assert.ok(stty(pathA).split(/[\s;]+/).includes('cstopb'), 'a refused update leaves the stop bits too');
  } finally {
    await port.close(fd);
  }
});

test('an fd that names no open port fails each function with Bad file descriptor', async () => {
  const fd = await port.open(pathA);
  await port.close(fd);
  const rows = [
    [(cb) => corvane.update(fd, { baudRate: 9600 }, cb), ['Update (TCGETS2): Bad file descriptor']],
    [(cb) => corvane.getBaudRate(fd, cb), ['Getting baud rate (TCGETS2): Bad file descriptor']],
    [(cb) => corvane.set(fd, {}, cb), ['Setting options on port (TIOCMBIS): Bad file descriptor']],
    [(cb) => corvane.get(fd, cb), ['Getting control settings on port (TIOCMGET): Bad file descriptor']],
    [(cb) => corvane.flush(fd, cb), ['Flushing connection (tcflush): Bad file descriptor']],
    [(cb) => corvane.drain(fd, cb), ['Draining connection (tcdrain): Bad file descriptor']],
    [(cb) => corvane.close(fd, cb), ['Closing connection (close): Bad file descriptor']],
    [(cb) => corvane.write(fd, Buffer.from('x'), cb), ['Writing to port (write): Bad file descriptor']],
    [(cb) => corvane.read(fd, Buffer.alloc(4), 0, 4, cb), ['Reading from port (read): Bad file descriptor', undefined]],
    // The standard streams are open fds, but no port of ours.
    [(cb) => corvane.close(1, cb), ['Closing connection (close): Bad file descriptor']],
  ];
  for (const [call, expected] of rows) {
    const { args } = await callbackOf(call);
    assert.deepEqual(messagesOf(args), expected);
    assert.equal(args[0].code, 'EBADF');
  }
  assert.ok(fs.fstatSync(1), 'standard output is still open');
});

test('a fraction or a 32-bit alias of an open fd names no port: nothing reaches the port', async () => {
  const [a, b] = [await port.open(pathA), await port.open(pathB)];
  try {
    for (const alias of [a + 0.5, a + 2 ** 32, a - 2 ** 32]) {
      assert.deepEqual(messagesOf((await callbackOf((cb) => corvane.write(alias, Buffer.from('lost'), cb))).args),
        ['Writing to port (write): Bad file descriptor'], `write(${alias})`);
      assert.deepEqual(messagesOf((await callbackOf((cb) => corvane.close(alias, cb))).args),
        ['Closing connection (close): Bad file descriptor'], `close(${alias})`);
    }
    await port.write(a, Buffer.from('kept'));
    assert.equal((await port.readExactly(b, 4)).toString(), 'kept', 'the port is open and got no other byte');
  } finally {
    await port.close(a);
    await port.close(b);
  }
});

test('close ends pending reads and writes with Operation canceled, then closes', async () => {
  const a = await port.open(pathA);
  const b = await port.open(pathB);
  try {
    // More than the terminals buffer while nobody reads: the write stays pending.
    const writing = callbackOf((cb) => corvane.write(a, Buffer.alloc(8 << 20, 0x41), cb), 20000);
    const readings = [1, 2].map(() => callbackOf((cb) => corvane.read(a, Buffer.alloc(8), 0, 8, cb), 20000));
    const closing = callbackOf((cb) => corvane.close(a, cb), 20000);
    const [closed, written, ...read] = await Promise.all([closing, writing, ...readings]);
    assert.deepEqual(messagesOf(written.args), ['Writing to port (write): Operation canceled']);
    for (const r of read) assert.deepEqual(messagesOf(r.args), ['Reading from port (read): Operation canceled', undefined]);
    assert.deepEqual(closed.args, [null]);
  } finally {
    await port.ok((cb) => corvane.flush(b, cb));
    await port.close(b);
  }
});
