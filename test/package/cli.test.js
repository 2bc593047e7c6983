'use strict';
// The corvane command on Linux, with a fake module in place of the binary: argument parsing, the
// list table and JSON, and the monitor's relaying and ending, on one end of an in-memory pair.
const assert = require('node:assert/strict');
const { EventEmitter } = require('node:events');
const { PassThrough } = require('node:stream');
const { test } = require('node:test');
const { main, parseArgs } = require('../../bin/corvane.js');
const { createApi } = require('../../lib/api.js');
const { until } = require('../support/waiting');

// A fake corvane for list: records its calls.
function fakeCorvane({ ports = [], listError } = {}) {
  const calls = [];
  const corvane = {
    list(callback) {
      calls.push(['list']);
      setImmediate(() => (listError ? callback(listError) : callback(null, ports)));
    },
  };
  return { corvane, calls };
}

function fakeIo(corvane) {
  const io = { stdin: new PassThrough(), stdout: new PassThrough(), stderr: new PassThrough(), signals: new EventEmitter() };
  io.load = () => corvane;
  io.out = () => (io.stdout.read() || '').toString();
  io.err = () => (io.stderr.read() || '').toString();
  return io;
}


test('parseArgs: commands, monitor options and their defaults', () => {
  const line = { baudRate: 9600, dataBits: 8, parity: 'none', stopBits: 1, rtscts: false, dtr: true, rts: true, lock: true };
  const monitor = (path, options, session = {}) => ({
    command: 'monitor', path, options, wait: 500, echo: false, eol: 'cr', hex: false, timestamps: false, log: null, ...session,
  });
  const cases = [
    [['list'], { command: 'list', json: false }],
    [['list', '--json'], { command: 'list', json: true }],
    [['monitor', 'COM3'], monitor('COM3', line)],
    [['monitor', '--baud', '115200', 'COM12', '--data-bits=7', '--parity', 'even', '--stop-bits', '1.5', '--rtscts'],
      monitor('COM12', { ...line, baudRate: 115200, dataBits: 7, parity: 'even', stopBits: 1.5, rtscts: true })],
    [['monitor', 'COM3', '--baud', '300', '--baud=2147483647'], monitor('COM3', { ...line, baudRate: 2147483647 })],
    [['monitor', 'COM3', '--stop-bits', '2'], monitor('COM3', { ...line, stopBits: 2 })],
    [['monitor', 'COM3', '--dtr', 'off', '--rts=on', '--wait', '0', '--echo'],
      monitor('COM3', { ...line, dtr: false }, { wait: 0, echo: true })],
    [['monitor', 'COM3', '--wait=2500', '--rts', 'off'], monitor('COM3', { ...line, rts: false }, { wait: 2500 })],
    [['monitor', 'COM3', '--no-lock', '--eol', 'crlf', '--hex', '--timestamps', '--log', 'both.log'],
      monitor('COM3', { ...line, lock: false }, { eol: 'crlf', hex: true, timestamps: true, log: 'both.log' })],
    [['monitor', 'COM3', '--eol=lf'], monitor('COM3', line, { eol: 'lf' })],
    [['--help'], { command: 'help', topic: 'main' }],
    [['-h'], { command: 'help', topic: 'main' }],
    [['list', '--bogus', '-h'], { command: 'help', topic: 'list' }],
    [['monitor', '--help'], { command: 'help', topic: 'monitor' }],
    [['serve', '/dev/ttyUSB0', '--listen', '2217'],
      { command: 'serve', path: '/dev/ttyUSB0', options: {}, listen: { host: undefined, port: 2217 }, allow: null, raw: false }],
    [['serve', '--listen=[::1]:0', 'COM3', '--raw', '--baud', '115200', '--parity', 'even'],
      { command: 'serve', path: 'COM3', options: { baudRate: 115200, parity: 'even' }, listen: { host: '::1', port: 0 }, allow: null, raw: true }],
    [['serve', 'COM3', '--listen', 'lab-pi:2000', '--stop-bits', '2', '--rtscts'],
      { command: 'serve', path: 'COM3', options: { stopBits: 2, rtscts: true }, listen: { host: 'lab-pi', port: 2000 }, allow: null, raw: false }],
    [['--version'], { command: 'version' }],
  ];
  for (const [args, expected] of cases) assert.deepEqual(parseArgs(args), expected, args.join(' '));
  // --allow: the peers it lets in, an IPv4 rule also as an IPv4-mapped IPv6 peer.
  const { allow } = parseArgs(['serve', 'COM3', '--listen', '0.0.0.0:2217', '--allow', '192.0.2.0/24, 2001:db8::7']);
  const rows = [['192.0.2.9', 'ipv4', true], ['192.0.3.1', 'ipv4', false], ['::ffff:192.0.2.200', 'ipv6', true],
    ['2001:db8::7', 'ipv6', true], ['2001:db8::8', 'ipv6', false]];
  for (const [address, family, allowed] of rows) assert.equal(allow.check(address, family), allowed, address);
});

test('wrong arguments: one line naming the problem, status 2, nothing loaded', async () => {
  const cases = [
    [[], 'corvane: no command given (see corvane --help)'],
    [['lst'], "corvane: unknown command 'lst' (see corvane --help)"],
    [['--verbose'], 'corvane: unknown option --verbose (see corvane --help)'],
    [['list', '--jsn'], 'corvane list: unknown option --jsn (see corvane list --help)'],
    [['list', 'COM3'], "corvane list: unexpected argument 'COM3' (see corvane list --help)"],
    // The example is a port of the system the tool runs on (Wine's check has the Windows one).
    [['monitor'], 'corvane monitor: the port is missing, as in: corvane monitor /dev/ttyUSB0 (see corvane monitor --help)'],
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
    [['monitor', 'COM3', '--dtr', 'yes'], "corvane monitor: --dtr must be one of on, off, not 'yes' (see corvane monitor --help)"],
    [['monitor', 'COM3', '--wait', '-5'], "corvane monitor: --wait must be a number of milliseconds from 0 to 2147483647, not '-5' (see corvane monitor --help)"],
    [['monitor', 'COM3', '--echo=1'], 'corvane monitor: --echo takes no value (see corvane monitor --help)'],
    [['monitor', 'COM3', '--eol', 'nl'], "corvane monitor: --eol must be one of cr, lf, crlf, not 'nl' (see corvane monitor --help)"],
    [['monitor', 'COM3', '--log'], 'corvane monitor: --log needs a value (see corvane monitor --help)'],
    [['serve', '--listen', '2217'], 'corvane serve: the port is missing, as in: corvane serve /dev/ttyUSB0 --listen 2217 (see corvane serve --help)'],
    [['serve', 'COM3'], 'corvane serve: --listen is missing, as in: corvane serve /dev/ttyUSB0 --listen 2217 (see corvane serve --help)'],
    [['serve', 'COM3', '--listen', '65536'], "corvane serve: --listen must be [host:]port with a port from 0 to 65535, not '65536' (see corvane serve --help)"],
    [['serve', 'COM3', '--listen', '::1:80'], "corvane serve: --listen must be [host:]port with a port from 0 to 65535, not '::1:80' (see corvane serve --help)"],
    [['serve', 'COM3', '--listen', '80', '--wait', '5'], 'corvane serve: unknown option --wait (see corvane serve --help)'],
    ...[['lab-pi', 'lab-pi'], ['10.0.0.0/33', '10.0.0.0/33'], ['::1/129', '::1/129'], ['10.0.0.1/', '10.0.0.1/'],
      ['10.0.0.1/8/8', '10.0.0.1/8/8'], ['10.0.0.1,', '']].map(([allow, wrong]) => [['serve', 'COM3', '--listen', '80', '--allow', allow],
      `corvane serve: --allow takes ADDRESS[/BITS],... (such as 192.0.2.0/24,::1), not '${wrong}' (see corvane serve --help)`]),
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
    [['monitor', '-h'], 'Usage: corvane monitor <path>'], [['serve', '--help'], 'Usage: corvane serve <path> --listen'],
    [['--version'], require('../../package.json').version]]) {
    const io = fakeIo(null);
    io.load = () => assert.fail('the module must not be loaded');
    assert.equal(await main(args, io), 0);
    assert.ok(io.out().startsWith(start), args.join(' '));
  }
  const io = fakeIo(null);
  await main(['monitor', '--help'], io);
  const help = io.out();
  assert.match(help, /\(such as \/dev\/ttyUSB0\)/, help);
  assert.doesNotMatch(help, /COM\d/, help);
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

  const fake = pairCorvane({ openError: new Error('Opening COM9: File not found') });
  const open = fakeIo(fake.corvane);
  assert.equal(await main(['monitor', 'COM9'], open), 1);
  assert.equal(open.err(), 'corvane: Opening COM9: File not found\n');
  assert.deepEqual(fake.opened.map(([path]) => path), ['COM9']);

  // A log that cannot be written: nothing is opened.
  const unlogged = pairCorvane();
  const noLog = fakeIo(unlogged.corvane);
  assert.equal(await main(['monitor', 'COM5', '--log', '/nonexistent-folder/both.log'], noLog), 1);
  assert.match(noLog.err(), /^corvane: the log \/nonexistent-folder\/both\.log cannot be opened: ENOENT/);
  assert.deepEqual(unlogged.opened, []);
});

// A module whose Port.open gives one end of an in-memory pair; the test is the device on the other.
function pairCorvane({ openError } = {}) {
  const pair = createApi({}).createPortPair();
  const opened = [];
  const corvane = {
    Port: {
      async open(path, options) {
        opened.push([path, options]);
        if (openError) throw openError;
        return pair[0];
      },
    },
  };
  return { corvane, pair, port: pair[0], device: pair[1], opened };
}

// Standard input as a terminal: records the raw-mode switches.
function terminalIo(corvane) {
  const io = fakeIo(corvane);
  io.rawMode = [];
  io.stdin.isTTY = true;
  io.stdin.setRawMode = (on) => { io.rawMode.push(on); };
  return io;
}

function outputOf(io) {
  let out = '';
  io.stdout.on('data', (chunk) => { out += chunk; });
  return () => out;
}

test('monitor opens with the options, relays both ways, and after the end of input waits for the reply, then closes', async () => {
  const fake = pairCorvane();
  const io = fakeIo(fake.corvane);
  const out = outputOf(io);
  const status = main(['monitor', 'COM5', '--baud', '115200', '--parity', 'odd', '--dtr', 'off', '--wait', '300'], io);
  await until(() => io.stderr.readableLength > 0, 5000, 'the open message');
  assert.deepEqual(fake.opened, [['COM5', { baudRate: 115200, dataBits: 8, parity: 'odd', stopBits: 1, rtscts: false, dtr: false, rts: true, lock: true }]]);
  assert.equal(io.err(), 'corvane: COM5 open (115200 baud, 8O1); end of input or Ctrl-C closes it\n');

  fake.device.write('hello ');
  fake.device.write('from the port\r\n');
  await until(() => out() === 'hello from the port\r\n', 5000, 'the port\'s bytes on standard output');

  io.stdin.write('typed line\n');
  io.stdin.end('AT\r');
  assert.equal(String(await fake.device.readUntil('\r', { timeout: 5000 })), 'typed line\nAT\r');
  // The reply comes after the end of input and still reaches standard output.
  fake.device.write('OK\r\n');
  assert.equal(await status, 0);
  assert.equal(out(), 'hello from the port\r\nOK\r\n');
  assert.equal(fake.port.isOpen, false);
  assert.equal(io.err(), '');
});

test('monitor on a terminal: raw keys as typed, --echo, Ctrl-] quits and restores the terminal', async () => {
  const fake = pairCorvane();
  const io = terminalIo(fake.corvane);
  const out = outputOf(io);
  const status = main(['monitor', 'COM5', '--echo'], io);
  await until(() => io.stderr.readableLength > 0, 5000, 'the open message');
  assert.equal(io.err(), 'corvane: COM5 open (9600 baud, 8N1); Ctrl-] quits, Ctrl-T ? lists the menu\n');
  assert.deepEqual(io.rawMode, [true]);
  io.stdin.write('a');
  io.stdin.write('\x03');
  assert.equal(String(await fake.device.readExactly(2, { timeout: 5000 })), 'a\x03');
  io.stdin.write('bc\x1dnot sent');
  assert.equal(await status, 0);
  assert.deepEqual(io.rawMode, [true, false]);
  assert.equal(out(), 'a\x03bc');
  assert.equal(fake.port.isOpen, false);
});

test('monitor ends on SIGINT with status 0; a port that fails ends it with status 1', async () => {
  const fake = pairCorvane();
  const io = fakeIo(fake.corvane);
  const status = main(['monitor', 'COM5'], io);
  await until(() => io.stderr.readableLength > 0, 5000, 'the open message');
  io.signals.emit('SIGINT');
  assert.equal(await status, 0);
  assert.equal(fake.port.isOpen, false);
  assert.equal(io.signals.listenerCount('SIGINT'), 0);

  const failing = pairCorvane();
  const io2 = fakeIo(failing.corvane);
  const status2 = main(['monitor', 'COM5'], io2);
  await until(() => io2.stderr.readableLength > 0, 5000, 'the open message');
  failing.pair.unplug(failing.port, new Error('Reading from COM port (ReadIOCompletion): Access denied'));
  assert.equal(await status2, 1);
  assert.match(io2.err(), /\ncorvane: Reading from COM port \(ReadIOCompletion\): Access denied\n$/);
  assert.equal(failing.port.isOpen, false);
});

test("the monitor's keys on a terminal: Enter as --eol says, Ctrl-C sent, Ctrl-] quits, Ctrl-T and its menu", () => {
  const { KeyReader } = require('../../lib/monitor/keys');
  const send = (text) => ({ send: Buffer.from(text, 'latin1') });
  const cases = [
    // [eol, chunks, actions]
    ['cr', ['ab\r'], [send('ab\r')]],
    ['lf', ['ab\r'], [send('ab\n')]],
    ['crlf', ['\r', 'x\r'], [send('\r\n'), send('x\r\n')]],
    ['cr', ['\x03\n'], [send('\x03\n')]],
    ['cr', ['a\x1dnot sent'], [send('a'), { quit: true }]],
    ['cr', ['\x14\x14'], [send('\x14')]],
    ['cr', ['x\x14py'], [send('x'), { command: 'p' }, send('y')]],
    ['cr', ['\x14', 'd', '\x14r\x14b\x14h\x14?'], [{ command: 'd' }, { command: 'r' }, { command: 'b' }, { command: 'h' }, { command: '?' }]],
    ['cr', ['\x14s115\x7f', '2\r'], [{ prompt: true }, { echo: '1' }, { echo: '1' }, { echo: '5' }, { echo: '\b \b' }, { echo: '2' }, { baud: 112 }]],
    ['cr', ['\x14s\r', '\x14s9q'], [{ prompt: true }, { cancel: true }, { prompt: true }, { echo: '9' }, { cancel: true }]],
    ['cr', ['\x14z'], [{ unknown: 'z' }]],
  ];
  for (const [eol, chunks, actions] of cases) {
    const keys = new KeyReader({ eol });
    assert.deepEqual(chunks.flatMap((chunk) => keys.read(Buffer.from(chunk, 'latin1'))), actions, JSON.stringify([eol, chunks]));
  }
});

test("the monitor's view: the bytes as they came, hex lines, timestamps at the start of each line", () => {
  const { ReceivedView, logLine } = require('../../lib/monitor/view');
  const now = () => new Date(2027, 0, 4, 9, 5, 7, 42);
  const cases = [
    // [options, chunks, shown]
    [{}, ['OK\r\n', 'x'], 'OK\r\nx'],
    [{ timestamps: true }, ['OK\r\nER', 'ROR\r\n\r\n'], '[09:05:07.042] OK\r\n[09:05:07.042] ERROR\r\n[09:05:07.042] \r\n'],
    [{ hex: true }, ['OK\r\n'], `4f 4b 0d 0a${' '.repeat(36)}  OK..\n`],
    [{ hex: true, timestamps: true }, [Buffer.from(Array.from({ length: 17 }, (_, i) => 0x30 + i))],
      '[09:05:07.042] 30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f  0123456789:;<=>?\n'
      + `[09:05:07.042] 40${' '.repeat(45)}  @\n`],
  ];
  for (const [options, chunks, shown] of cases) {
    const view = new ReceivedView({ ...options, now });
    assert.equal(chunks.map((chunk) => String(view.show(Buffer.from(chunk)))).join(''), shown, JSON.stringify(options));
  }
  // Switching to hex in the middle of a line ends the line first.
  const view = new ReceivedView({ now });
  view.show(Buffer.from('no end'));
  view.hex = true;
  assert.equal(view.show(Buffer.from([0xff])), `\nff${' '.repeat(45)}  .\n`);
  assert.equal(logLine('<', Buffer.from('OK'), new Date(Date.UTC(2027, 0, 4, 12))), '2027-01-04T12:00:00.000Z < 4f 4b\n');
});

test('the monitor menu drives the lines, the break, the rate and the view; --log has both directions', async (t) => {
  const fs = require('node:fs');
  const os = require('node:os');
  const path = require('node:path');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-monitor-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const logFile = path.join(dir, 'both.log');
  const fake = pairCorvane();
  const io = terminalIo(fake.corvane);
  const out = outputOf(io);
  let err = '';
  io.stderr.on('data', (chunk) => { err += chunk; });
  const status = main(['monitor', 'COM5', '--log', logFile, '--eol', 'crlf'], io);
  await until(() => err.includes('open'), 5000, 'the open message');

  const said = async (text) => until(() => err.includes(text), 5000, JSON.stringify(text));
  io.stdin.write('\x14d');
  await said('DTR off');
  assert.equal((await fake.device.get()).dsr, false);
  io.stdin.write('\x14r');
  await said('RTS off');
  assert.equal((await fake.device.get()).cts, false);
  io.stdin.write('\x14p');
  await said('DTR pulsed low for 100 ms, now on');
  assert.equal((await fake.device.get()).dsr, true);
  io.stdin.write('\x14b');
  await said('break sent');
  assert.deepEqual([...await fake.device.readExactly(1, { timeout: 5000 })], [0]);
  io.stdin.write('\x14s19200\r');
  await said('19200 baud');
  assert.equal(fake.port.settings.baudRate, 19200);
  io.stdin.write('\x14?');
  await said('  h       switch the hex view on or off');
  io.stdin.write('\x14h');
  await said('hex view on');
  io.stdin.write('AT\r');
  assert.equal(String(await fake.device.readExactly(4, { timeout: 5000 })), 'AT\r\n');
  fake.device.write('OK');
  await until(() => out().includes('4f 4b'), 5000, 'the reply in hex');
  io.stdin.write('\x1d');
  assert.equal(await status, 0);
  const log = fs.readFileSync(logFile, 'utf8').trim().split('\n').map((line) => line.split(' ').slice(1).join(' '));
  assert.deepEqual(log, ['> 41 54 0d 0a', '< 4f 4b']);
});
