'use strict';
// `corvane serve` (run in this process through the tool's own entry point, on the module under
// test) sharing one end of a pseudo-terminal pair; the test plays the device on the other end.
// Its clients: pyserial's rfc2217 client, corvane's rfc2217:// and tcp:// ports, a bare socket.
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const net = require('node:net');
const path = require('node:path');
const { EventEmitter } = require('node:events');
const { PassThrough } = require('node:stream');
const { test } = require('node:test');
const { corvane, binaryPath } = require('../support/module');
const { api } = require('../support/port-class-pairs');
const { startPair, devicePath } = require('../../scripts/socat-pairs');
const { termios, python } = require('./support/termios');
const { startServeChild, withServe } = require('./support/serve');
const { main } = require('../../bin/corvane.js');
const { linesOf } = require('../linux/doubles/with-double');

const ALL_BYTES = Buffer.from([...Array(256).keys()]);
const TIOCM = { DTR: 0x002, RTS: 0x004, CAR: 0x040, CTS: 0x020, DSR: 0x100 };

test("pyserial's rfc2217 client: its settings reach the device, every byte value crosses both ways, lines and purges are answered", () => withServe([], async (server, device, served) => {
  device.pipe(device);
  const stdout = await new Promise((resolve, reject) => {
    execFile(python, [path.join(__dirname, 'support', 'pyserial_client.py'), server.url, served], { timeout: 60000 },
      (error, out, err) => (error ? reject(new Error(`pyserial: ${err || error.message}`)) : resolve(out)));
  });
  device.unpipe(device);
  const report = JSON.parse(stdout);
  // A pty keeps the speed and the stop bits; it forces 8 data bits, and the server says so.
  assert.deepEqual([report.opened.baudRate, report.opened.cstopb, report.opened.dataBits], [19200, true, 8]);
  assert.deepEqual([report.echoed, report.echoedLength], [true, 1024]);
  assert.equal(report.changed.baudRate, 57600);
  // A pty has no modem lines: reported low.
  assert.equal(report.cts, false);
  assert.equal(report.sevenBits, "remote rejected value for option 'datasize'");
  await server.printed(/disconnected\n/);
  assert.match(server.output(), /^corvane: 127\.0\.0\.1:\d+ connected$/m);
}));

// A pty keeps the speed, the stop bits and the flow control, but forces 8 data bits and no
// parity: the server's update of those fails, and its answer is the setting in force.
test("corvane's rfc2217:// client: settings applied and acknowledged as in force, lines answered on a device without them", () => withServe([], async (server, device, served) => {
  const port = await api.Port.open(server.url, { baudRate: 4800, stopBits: 2, rtscts: true, parity: 'odd' });
  try {
    assert.deepEqual([port.settings.baudRate, port.settings.stopBits, port.settings.rtscts, port.settings.parity], [4800, 2, true, 'none']);
    const line = await termios(served);
    assert.deepEqual([line.baudRate, line.cstopb, line.crtscts, line.parenb], [4800, true, true, false]);
    await port.set({ dtr: false, rts: false, brk: true });
    await port.set({ brk: false });
    assert.deepEqual(await port.get(), { cts: false, dsr: false, dcd: false, lowLatency: false, ri: false });
    device.write(ALL_BYTES);
    assert.ok((await port.readExactly(256, { timeout: 20000 })).equals(ALL_BYTES));
    port.write(ALL_BYTES);
    assert.ok((await device.readExactly(256, { timeout: 20000 })).equals(ALL_BYTES));
    // (With XON/XOFF on, the pty would take 0x11 and 0x13 as flow control.)
    await port.update({ xon: true, xoff: true, rtscts: false, dataBits: 7 });
    assert.deepEqual([port.settings.xon, port.settings.xoff, port.settings.rtscts, port.settings.dataBits], [true, true, false, 8]);
    const changed = await termios(served);
    assert.deepEqual([changed.ixon, changed.ixoff, changed.crtscts, changed.baudRate], [true, true, false, 4800]);
  } finally {
    await port.close();
  }
}));

test('one client at a time: another is told the port is in use and let go; each connection is printed', () => withServe([], async (server, device) => {
  const first = await api.Port.open(server.url);
  try {
    await assert.rejects(api.Port.open(server.url), {
      code: 'ECONNREFUSED', message: `Opening ${server.url}: the server refused the connection: "Port already in use"`,
    });
    await server.printed(/127\.0\.0\.1:\d+ refused: 127\.0\.0\.1:\d+ is connected\n/);
    device.write('for the first');
    assert.equal((await first.readExactly(13, { timeout: 5000 })).toString(), 'for the first');
  } finally {
    await first.close();
  }
  await server.printed(/disconnected\n/);
  // Its turn over, the next client is served.
  const next = await api.Port.open(server.url);
  await next.close();
  assert.equal(server.output().match(/^corvane: \S+ connected$/gm).length, 2);
}));

test('--raw: bytes as they are, both ways', () => withServe(['--raw'], async (server, device) => {
  const port = await api.Port.open(server.url);
  try {
    port.write(ALL_BYTES);
    assert.ok((await device.readExactly(256, { timeout: 20000 })).equals(ALL_BYTES));
    device.write(ALL_BYTES);
    assert.ok((await port.readExactly(256, { timeout: 20000 })).equals(ALL_BYTES));
  } finally {
    await port.close();
  }
  assert.match(server.output(), /serving \S+ as raw TCP on 127\.0\.0\.1:\d+/);
}));

test('IPv6: serve on [::1], an rfc2217://[::1]:port Port', () => withServe([], async (server, device) => {
  assert.match(server.url, /^rfc2217:\/\/\[::1\]:\d+$/);
  const port = await api.Port.open(server.url);
  try {
    device.write('six');
    assert.equal((await port.readExactly(3, { timeout: 5000 })).toString(), 'six');
  } finally {
    await port.close();
  }
}, '::1'));

test('a device with modem lines: its line changes reach the client, and the client drives DTR, RTS and a break', async (t) => {
  const pair = startPair();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-serve-double-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const state = path.join(dir, 'state');
  const log = path.join(dir, 'log');
  fs.writeFileSync(state, `modem ${TIOCM.CTS | TIOCM.CAR}\n`);
  const server = await startServeChild(pair.links[0], [], {
    env: {
      LD_PRELOAD: path.join(path.dirname(binaryPath), 'libioctl_double.so'),
      CORVANE_DOUBLE_DEVICE: devicePath(pair.links[0]),
      CORVANE_DOUBLE_STATE: state,
      CORVANE_DOUBLE_LOG: log,
    },
  });
  try {
    const port = await api.Port.open(server.url);
    try {
      assert.deepEqual(await port.get(), { cts: true, dsr: false, dcd: true, lowLatency: false, ri: false });
      fs.writeFileSync(state, `modem ${TIOCM.DSR}\n`);
      // Read every 100 ms by the server, told to the client when they change; a request to the
      // server between two looks lets the notice in.
      let lines;
      do {
        await port.getBaudRate();
        lines = await port.get();
      } while (!lines.dsr);
      assert.deepEqual(lines, { cts: false, dsr: true, dcd: false, lowLatency: false, ri: false });
      await port.set({ dtr: false, rts: false });
      const requests = linesOf(fs.readFileSync(log, 'utf8').trim().split('\n'), 'TIOCMBIS', 'TIOCMBIC', 'TIOCSBRK', 'TIOCCBRK');
      // One SET-CONTROL a line: DTR lowered with RTS still up, then both low.
      assert.deepEqual(requests.slice(-5), [`TIOCMBIS ${TIOCM.RTS}`, `TIOCMBIC ${TIOCM.DTR}`, 'TIOCCBRK',
        `TIOCMBIC ${TIOCM.DTR | TIOCM.RTS}`, 'TIOCCBRK']);
      // A break goes out after the bytes written before it: the server applies it once they have
      // reached the device.
      port.write('before');
      await port.sendBreak(20);
      const breaking = linesOf(fs.readFileSync(log, 'utf8').trim().split('\n'), 'write', 'TIOCSBRK', 'TIOCCBRK');
      assert.deepEqual(breaking.slice(-3), ['write 6', 'TIOCSBRK', 'TIOCCBRK']);
    } finally {
      await port.close();
    }
  } finally {
    await server.stop();
    pair.child.kill('SIGKILL');
  }
});

test('a port that cannot be opened stops serve at the start with its Error', async () => {
  const io = { stdout: new PassThrough(), stderr: new PassThrough(), signals: new EventEmitter(), load: () => corvane };
  assert.equal(await main(['serve', '/dev/corvane-none', '--listen', '127.0.0.1:0'], io), 1);
  assert.equal(io.stderr.read().toString(), 'corvane: Opening /dev/corvane-none: No such file or directory\n');
});
