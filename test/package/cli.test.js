'use strict';
// The corvane command on Linux, with a fake module in place of the binary: argument parsing, the
// list table and JSON, and the monitor's relaying and ending.
const assert = require('node:assert/strict');
const { EventEmitter } = require('node:events');
const { PassThrough } = require('node:stream');
const { test } = require('node:test');
const { main, parseArgs } = require('../../bin/corvane.js');

const ABORTED_READ = 'Reading from COM port (ReadIOCompletion): Operation aborted';

// A fake corvane on one port: records its calls; `receive` makes bytes arrive at the port.
function fakeCorvane({ ports = [], openError, listError, readError } = {}) {
  const calls = [];
  let pendingRead = null;
  let incoming = Buffer.alloc(0);
  const later = (fn) => setImmediate(fn);
  const serve = () => {
    if (!pendingRead || incoming.length === 0) return;
    const { buffer, offset, bytesToRead, callback } = pendingRead;
    const n = Math.min(bytesToRead, incoming.length);
    incoming.copy(buffer, offset, 0, n);
    incoming = incoming.subarray(n);
    pendingRead = null;
    later(() => callback(null, n));
  };
  const corvane = {
    list(callback) {
      calls.push(['list']);
      later(() => (listError ? callback(listError) : callback(null, ports)));
    },
    open(path, options, callback) {
      calls.push(['open', path, options]);
      later(() => (openError ? callback(openError) : callback(null, 7)));
    },
    write(fd, buffer, callback) {
      calls.push(['write', fd, Buffer.from(buffer).toString()]);
      later(() => callback(null));
      return null;
    },
    read(fd, buffer, offset, bytesToRead, callback) {
      calls.push(['read', fd]);
      if (readError) later(() => callback(readError, undefined));
      else {
        pendingRead = { buffer, offset, bytesToRead, callback };
        serve();
      }
      return null;
    },
    drain(fd, callback) {
      calls.push(['drain', fd]);
      later(() => callback(null));
    },
    close(fd, callback) {
      calls.push(['close', fd]);
      const read = pendingRead;
      pendingRead = null;
      if (read) later(() => read.callback(new Error(ABORTED_READ), undefined));
      later(() => callback(null));
    },
  };
  const receive = (text) => {
    incoming = Buffer.concat([incoming, Buffer.from(text)]);
    serve();
  };
  return { corvane, calls, receive };
}

function fakeIo(corvane) {
  const io = { stdin: new PassThrough(), stdout: new PassThrough(), stderr: new PassThrough(), signals: new EventEmitter() };
  io.load = () => corvane;
  io.out = () => (io.stdout.read() || '').toString();
  io.err = () => (io.stderr.read() || '').toString();
  return io;
}

const until = async (condition, what) => {
  for (let i = 0; i < 500 && !condition(); i++) await new Promise((resolve) => setTimeout(resolve, 2));
  assert.ok(condition(), `timed out waiting for ${what}`);
};

test('parseArgs: commands, monitor options and their defaults', () => {
  const line = { baudRate: 9600, dataBits: 8, parity: 'none', stopBits: 1, rtscts: false };
  const cases = [
    [['list'], { command: 'list', json: false }],
    [['list', '--json'], { command: 'list', json: true }],
    [['monitor', 'COM3'], { command: 'monitor', path: 'COM3', options: line }],
    [['monitor', '--baud', '115200', 'COM12', '--data-bits=7', '--parity', 'even', '--stop-bits', '1.5', '--rtscts'],
      { command: 'monitor', path: 'COM12', options: { baudRate: 115200, dataBits: 7, parity: 'even', stopBits: 1.5, rtscts: true } }],
    [['monitor', 'COM3', '--baud', '300', '--baud=2147483647'], { command: 'monitor', path: 'COM3', options: { ...line, baudRate: 2147483647 } }],
    [['monitor', 'COM3', '--stop-bits', '2'], { command: 'monitor', path: 'COM3', options: { ...line, stopBits: 2 } }],
    [['--help'], { command: 'help', topic: 'main' }],
    [['-h'], { command: 'help', topic: 'main' }],
    [['list', '--bogus', '-h'], { command: 'help', topic: 'list' }],
    [['monitor', '--help'], { command: 'help', topic: 'monitor' }],
    [['--version'], { command: 'version' }],
  ];
  for (const [args, expected] of cases) assert.deepEqual(parseArgs(args), expected, args.join(' '));
});

test('wrong arguments: one line naming the problem, status 2, nothing loaded', async () => {
  const cases = [
    [[], 'corvane: no command given (see corvane --help)'],
    [['lst'], "corvane: unknown command 'lst' (see corvane --help)"],
    [['--verbose'], 'corvane: unknown option --verbose (see corvane --help)'],
    [['list', '--jsn'], 'corvane list: unknown option --jsn (see corvane list --help)'],
    [['list', 'COM3'], "corvane list: unexpected argument 'COM3' (see corvane list --help)"],
    [['monitor'], 'corvane monitor: the port is missing, as in: corvane monitor COM3 (see corvane monitor --help)'],
    [['monitor', 'COM3', 'COM4'], "corvane monitor: unexpected argument 'COM4' (see corvane monitor --help)"],
    [['monitor', 'COM3', '--baud'], 'corvane monitor: --baud needs a value (see corvane monitor --help)'],
    [['monitor', 'COM3', '--baud', 'fast'], "corvane monitor: --baud must be an integer from 1 to 2147483647, not 'fast' (see corvane monitor --help)"],
    [['monitor', 'COM3', '--baud=0'], "corvane monitor: --baud must be an integer from 1 to 2147483647, not '0' (see corvane monitor --help)"],
    [['monitor', 'COM3', '--baud', '9600.5'], "corvane monitor: --baud must be an integer from 1 to 2147483647, not '9600.5' (see corvane monitor --help)"],
    [['monitor', 'COM3', '--baud', '2147483648'], "corvane monitor: --baud must be an integer from 1 to 2147483647, not '2147483648' (see corvane monitor --help)"],
    [['monitor', 'COM3', '--data-bits', '9'], "corvane monitor: --data-bits must be one of 5, 6, 7, 8, not '9' (see corvane monitor --help)"],
    [['monitor', 'COM3', '--parity', 'e'], "corvane monitor: --parity must be one of none, even, odd, mark, space, not 'e' (see corvane monitor --help)"],
    [['monitor', 'COM3', '--stop-bits', '3'], "corvane monitor: --stop-bits must be one of 1, 1.5, 2, not '3' (see corvane monitor --help)"],
    [['monitor', 'COM3', '--rtscts=yes'], 'corvane monitor: --rtscts takes no value (see corvane monitor --help)'],
    [['monitor', 'COM3', '--speed', '9600'], 'corvane monitor: unknown option --speed (see corvane monitor --help)'],
  ];
  for (const [args, message] of cases) {
    const io = fakeIo(null);
    io.load = () => assert.fail('the module must not be loaded');
    assert.equal(await main(args, io), 2, args.join(' '));
    assert.equal(io.err(), `${message}\n`, args.join(' '));
    assert.equal(io.out(), '', args.join(' '));
  }
});

test('help and version print to standard output and need no module', async () => {
  for (const [args, start] of [[['--help'], 'Usage: corvane <command>'], [['list', '--help'], 'Usage: corvane list'],
    [['monitor', '-h'], 'Usage: corvane monitor <path>'], [['--version'], require('../../package.json').version]]) {
    const io = fakeIo(null);
    io.load = () => assert.fail('the module must not be loaded');
    assert.equal(await main(args, io), 0);
    assert.ok(io.out().startsWith(start), args.join(' '));
  }
});

const PORTS = [
  { path: 'COM1', manufacturer: '(Standard port types)', serialNumber: undefined, pnpId: 'ACPI\\PNP0501\\1',
    locationId: undefined, friendlyName: 'Communications Port (COM1)', vendorId: undefined, productId: undefined },
  { path: 'COM12', manufacturer: 'FTDI', serialNumber: 'A50285BI', pnpId: 'FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000',
    locationId: undefined, friendlyName: 'USB Serial Port (COM12)', vendorId: '0403', productId: '6001' },
];

test('list prints an aligned table, blanks where a value is unknown', async () => {
  const io = fakeIo(fakeCorvane({ ports: PORTS }).corvane);
  assert.equal(await main(['list'], io), 0);
  assert.equal(io.out(), [
    'PATH   MANUFACTURER           SERIAL NUMBER  VENDOR:PRODUCT  FRIENDLY NAME',
    'COM1   (Standard port types)                                 Communications Port (COM1)',
    'COM12  FTDI                   A50285BI       0403:6001       USB Serial Port (COM12)',
    '',
  ].join('\n'));
});

test('list --json keeps all eight keys, null where unknown; an empty list is said so', async () => {
  const io = fakeIo(fakeCorvane({ ports: PORTS }).corvane);
  assert.equal(await main(['list', '--json'], io), 0);
  const text = io.out();
  assert.deepEqual(JSON.parse(text), PORTS.map((p) => Object.fromEntries(Object.entries(p).map(([k, v]) => [k, v ?? null]))));
  assert.deepEqual(Object.keys(JSON.parse(text)[0]),
    ['path', 'manufacturer', 'serialNumber', 'pnpId', 'locationId', 'friendlyName', 'vendorId', 'productId']);

  const empty = fakeIo(fakeCorvane().corvane);
  assert.equal(await main(['list'], empty), 0);
  assert.equal(empty.out(), 'No serial ports found.\n');
  const emptyJson = fakeIo(fakeCorvane().corvane);
  assert.equal(await main(['list', '--json'], emptyJson), 0);
  assert.equal(emptyJson.out(), '[]\n');
});

test('failures print one line and exit 1: a module that does not load, a failing list or open', async () => {
  const noModule = fakeIo(null);
  noModule.load = () => { throw new Error('corvane does not support linux-x64'); };
  assert.equal(await main(['list'], noModule), 1);
  assert.equal(noModule.err(), 'corvane: corvane does not support linux-x64\n');

  const list = fakeIo(fakeCorvane({ listError: new Error('the list failed') }).corvane);
  assert.equal(await main(['list'], list), 1);
  assert.equal(list.err(), 'corvane: the list failed\n');

  const fake = fakeCorvane({ openError: new Error('Opening COM9: File not found') });
  const open = fakeIo(fake.corvane);
  assert.equal(await main(['monitor', 'COM9'], open), 1);
  assert.equal(open.err(), 'corvane: Opening COM9: File not found\n');
  assert.deepEqual(fake.calls.map((c) => c[0]), ['open']);
});

test('monitor opens with the options, relays both ways, and at the end of input drains and closes', async () => {
  const fake = fakeCorvane();
  const io = fakeIo(fake.corvane);
  const status = main(['monitor', 'COM5', '--baud', '115200', '--parity', 'odd'], io);
  await until(() => fake.calls.some((c) => c[0] === 'read'), 'the first read');
  assert.deepEqual(fake.calls[0], ['open', 'COM5', { baudRate: 115200, dataBits: 8, parity: 'odd', stopBits: 1, rtscts: false }]);
  assert.equal(io.err(), 'corvane: COM5 open (115200 baud, 8O1); end of input or Ctrl-C closes it\n');

  let out = '';
  io.stdout.on('data', (chunk) => { out += chunk; });
  fake.receive('hello ');
  fake.receive('from the port\r\n');
  await until(() => out === 'hello from the port\r\n', 'the port\'s bytes on standard output');

  io.stdin.write('typed line\n');
  await until(() => fake.calls.some((c) => c[0] === 'write'), 'the write');
  io.stdin.end('last words');
  assert.equal(await status, 0);

  const tail = fake.calls.filter((c) => c[0] !== 'read');
  assert.deepEqual(tail.slice(1), [['write', 7, 'typed line\n'], ['write', 7, 'last words'], ['drain', 7], ['close', 7]]);
  assert.equal(io.err(), '', 'the aborted read of the close is not reported');
});

test('monitor ends on SIGINT: closes the port and exits 0; a read failure closes with status 1', async () => {
  const fake = fakeCorvane();
  const io = fakeIo(fake.corvane);
  const status = main(['monitor', 'COM5'], io);
  await until(() => fake.calls.some((c) => c[0] === 'read'), 'the first read');
  io.signals.emit('SIGINT');
  assert.equal(await status, 0);
  assert.deepEqual(fake.calls.map((c) => c[0]), ['open', 'read', 'close']);
  assert.equal(io.signals.listenerCount('SIGINT'), 0);

  const failing = fakeCorvane({ readError: new Error('Reading from COM port (ReadFile): Access denied') });
  const io2 = fakeIo(failing.corvane);
  assert.equal(await main(['monitor', 'COM5'], io2), 1);
  assert.match(io2.err(), /\ncorvane: Reading from COM port \(ReadFile\): Access denied\n$/);
  assert.deepEqual(failing.calls.map((c) => c[0]), ['open', 'read', 'close']);
});
