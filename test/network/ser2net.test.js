'use strict';
// corvane's rfc2217:// and tcp:// ports against Debian's ser2net, which serves one end of a
// pseudo-terminal pair each; the test plays the device on the other end. A pty keeps only the
// speed and the stop bits of what ser2net writes to it: the rest is checked in what ser2net
// acknowledges.
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const { api } = require('../support/port-class-pairs');
const { startSer2net } = require('./support/ser2net');
const { termios } = require('./support/termios');
const { linesOf } = require('../linux/doubles/with-double');

let ser2net;
before(async () => { ser2net = await startSer2net(); });
after(() => ser2net.kill());

const ALL_BYTES = Buffer.from([...Array(256).keys()]);

// A Port on the remote port, and a local one on the device's end of the pty pair.
async function withPorts(served, options, body) {
  const device = await api.Port.open(served.device, { baudRate: 115200 });
  let port;
  try {
    port = await api.Port.open(served.url, options);
    await body(port, device);
  } finally {
    if (port) await port.close();
    await device.close();
  }
}

describe('rfc2217:// against ser2net', () => {
  test('open sends the line settings; settings hold what ser2net acknowledged, the pty its speed and stop bits', async () => {
    // ser2net leaves DTR and RTS unanswered on a pty: open must not wait for them.
    const options = { baudRate: 19200, dataBits: 7, parity: 'even', stopBits: 2, rtscts: true, timeout: 2147483647 };
    await withPorts(ser2net.rfc2217, options, async (port) => {
      assert.deepEqual(port.settings, {
        baudRate: 19200, dataBits: 7, parity: 'even', stopBits: 2,
        rtscts: true, rtsMode: 'handshake', xon: false, xoff: false, xany: false, lock: false, dtr: true, rts: true,
      });
      assert.equal(port.fd, null);
      const line = await termios(ser2net.rfc2217.pair.links[0]);
      assert.deepEqual([line.baudRate, line.cstopb], [19200, true]);
    });
  });

  test('every byte value crosses both ways, runs of 0xFF too', () => withPorts(ser2net.rfc2217, {}, async (port, device) => {
    for (const bytes of [ALL_BYTES, Buffer.alloc(3000, 0xff), Buffer.concat([ALL_BYTES, ALL_BYTES.reverse()])]) {
      device.write(bytes);
      assert.ok((await port.readExactly(bytes.length, { timeout: 20000 })).equals(bytes), 'device to port');
      port.write(bytes);
      assert.ok((await device.readExactly(bytes.length, { timeout: 20000 })).equals(bytes), 'port to device');
    }
  }));

  test('1 MiB crosses each way in order', { timeout: 120000 }, () => withPorts(ser2net.rfc2217, {}, async (port, device) => {
    const data = crypto.randomBytes(1 << 20);
    port.write(data);
    assert.ok((await device.readExactly(data.length, { timeout: 100000 })).equals(data), 'port to device');
    device.write(data);
    assert.ok((await port.readExactly(data.length, { timeout: 100000 })).equals(data), 'device to port');
  }));

  test('update reaches the device; getBaudRate asks the server', () => withPorts(ser2net.rfc2217, {}, async (port) => {
    const served = ser2net.rfc2217.pair.links[0];
    await port.update({ baudRate: 57600 });
    assert.equal((await termios(served)).baudRate, 57600);
    assert.deepEqual(await port.getBaudRate(), { baudRate: 57600 });
    // The rate is filled from the settings: only the stop bits change.
    await port.update({ stopBits: 2, parity: 'odd' });
    assert.deepEqual([(await termios(served)).baudRate, (await termios(served)).cstopb], [57600, true]);
    assert.deepEqual([port.settings.baudRate, port.settings.stopBits, port.settings.parity], [57600, 2, 'odd']);
    await assert.rejects(port.update({ dataBits: 9 }), { name: 'TypeError', message: /"dataBits" must be one of 5, 6, 7, 8/ });
  }));

  test('set rejects once ser2net leaves it unanswered, naming the command; get and flush are answered', () => withPorts(ser2net.rfc2217, { timeout: 1000 }, async (port, device) => {
    await assert.rejects(port.set({ dtr: false }), {
      code: 'ETIMEDOUT',
      message: `Setting lines of ${ser2net.rfc2217.url}: the server did not answer SET-CONTROL (DTR OFF) within 1000 ms`,
    });
    // Lines as they are need no command.
    await port.set({ dtr: true, rts: true });
    assert.deepEqual(await port.get(), { cts: false, dsr: false, dcd: false, lowLatency: false, ri: false });

    device.write('stale');
    port.unshift(await port.readExactly(5, { timeout: 5000 }));
    await port.flush();
    assert.equal(port.readableLength, 0);
    device.write('fresh');
    assert.equal((await port.readExactly(5, { timeout: 5000 })).toString(), 'fresh');
  }));

  test('a break is answered once it has reached the device, on then off', async (t) => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-ser2net-double-'));
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    const double = { state: path.join(dir, 'state'), log: path.join(dir, 'log') };
    fs.writeFileSync(double.state, '');
    const own = await startSer2net({ double });
    const port = await api.Port.open(own.rfc2217.url);
    try {
      const before = fs.readFileSync(double.log, 'utf8').trim().split('\n');
      await port.sendBreak(20);
      const during = fs.readFileSync(double.log, 'utf8').trim().split('\n').slice(before.length);
      assert.deepEqual(linesOf(during, 'TIOCSBRK', 'TIOCCBRK'), ['TIOCSBRK', 'TIOCCBRK']);
    } finally {
      await port.close();
      await own.kill();
    }
  });
});

describe('tcp:// against ser2net', () => {
  test('bytes cross as they are; the line settings, update, set, get and sendBreak reject', () => withPorts(ser2net.raw, { parity: 'odd' }, async (port, device) => {
    assert.deepEqual(Object.values(port.settings), Array(12).fill(null));
    device.write(ALL_BYTES);
    assert.ok((await port.readExactly(256, { timeout: 20000 })).equals(ALL_BYTES));
    port.write(ALL_BYTES);
    assert.ok((await device.readExactly(256, { timeout: 20000 })).equals(ALL_BYTES));
    const refusal = { code: 'ENOTSUP', message: /^[A-Za-z ]+ tcp:\/\/127\.0\.0\.1:\d+: a raw TCP port has no remote control$/ };
    await assert.rejects(port.update({ baudRate: 57600 }), refusal);
    await assert.rejects(port.set({ rts: false }), refusal);
    await assert.rejects(port.get(), refusal);
    await assert.rejects(port.getBaudRate(), refusal);
    await assert.rejects(port.sendBreak(20), refusal);
    await assert.rejects(api.Port.open(ser2net.raw.url, { parity: 'bogus' }), TypeError);
  }));
});

test('ser2net killed while a read waits ends the Port: error, then close', async () => {
  const own = await startSer2net();
  try {
    const port = await api.Port.open(own.rfc2217.url);
    const events = [];
    port.on('error', (error) => events.push(error));
    const closed = new Promise((resolve) => port.on('close', resolve));
    const reading = port.readUntil('\n').then(() => null, (error) => error);
    own.child.kill('SIGKILL');
    await closed;
    assert.equal(events.length, 1);
    assert.equal(events[0].code, 'ECONNRESET');
    assert.match(events[0].message, new RegExp(`^Reading from ${own.rfc2217.url}: `));
    assert.equal(await reading, events[0]);
    assert.equal(port.isOpen, false);
    await port.close();
  } finally {
    await own.kill();
  }
});
