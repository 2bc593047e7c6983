'use strict';
// The rfc2217:// and tcp:// client against servers that hold data back behind its answers, answer
// late or never, flood it with proposals, or refuse it: ser2net, pyserial's own RFC 2217 server,
// and scripted servers for the hostile ones.
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const path = require('node:path');
const readline = require('node:readline');
const { once } = require('node:events');
const { spawn } = require('node:child_process');
const { test } = require('node:test');
const { api } = require('../support/port-class-pairs');
const { binaryPath } = require('../support/module');
const { startPair } = require('../../scripts/socat-pairs');
const { COMMAND } = require('../../lib/network/protocol/rfc2217');
const { IAC, WILL, DONT } = require('../../lib/network/protocol/telnet');
const { parseRemoteUrl } = require('../../lib/network/client/url');
const { scriptedServer, until, echoCommand } = require('./support/scripted-server');
const { startSer2net } = require('./support/ser2net');
const { termios, python } = require('./support/termios');

test("with 200,000 bytes from the device unread, ser2net's answers still come: the client asks it to hold its data and reads on", async () => {
  const ser2net = await startSer2net();
  const device = await api.Port.open(ser2net.rfc2217.device, { baudRate: 115200 });
  const port = await api.Port.open(ser2net.rfc2217.url);
  try {
    const data = crypto.randomBytes(200000);
    await device.write(data);
    await device.drain();
    await port.update({ baudRate: 57600 });
    assert.equal((await termios(ser2net.rfc2217.pair.links[0])).baudRate, 57600);
    assert.deepEqual(await port.getBaudRate(), { baudRate: 57600 });
    assert.deepEqual(await port.get(), { cts: false, dsr: false, dcd: false, lowLatency: false, ri: false });
    assert.ok((await port.readExactly(data.length, { timeout: 20000 })).equals(data), 'every byte, in order');
  } finally {
    await port.close();
    await device.close();
    await ser2net.kill();
  }
});

test('a server that ignores FLOWCONTROL-SUSPEND: past the bound a control request rejects at once with ENOBUFS, and once the data is read it is answered', async () => {
  const server = await scriptedServer();
  const port = await api.Port.open(server.url, { timeout: 60000 });
  try {
    const peer = server.peers[0];
    const data = Buffer.alloc(2 << 20, 0x55);
    peer.socket.write(data);
    await assert.rejects(port.update({ baudRate: 57600 }), {
      code: 'ENOBUFS',
      message: new RegExp(`^Updating ${server.url}: \\d+ bytes received wait unread, and the server's answers behind them: read or flush them first$`),
    });
    await until(peer, () => peer.commands.some((command) => command.code === COMMAND.FLOWCONTROL_SUSPEND));
    assert.ok((await port.readExactly(data.length, { timeout: 20000 })).equals(data));
    await port.update({ baudRate: 57600 });
    assert.equal(port.settings.baudRate, 57600);
    assert.ok(peer.commands.some((command) => command.code === COMMAND.FLOWCONTROL_RESUME), 'resumed once read');
  } finally {
    await port.close();
    await server.close();
  }
});

test('a request that timed out keeps its place: its late answer is not taken for the next one', async () => {
  // The answer to 38400 comes only once 57600 has been asked for, then both.
  let held = null;
  const server = await scriptedServer({
    onCommand: (peer, command) => {
      if (command.code !== COMMAND.SET_BAUDRATE || command.value !== 38400 && command.value !== 57600) return echoCommand(peer, command);
      if (command.value === 38400) held = command;
      else {
        echoCommand(peer, held);
        echoCommand(peer, command);
      }
    },
  });
  const port = await api.Port.open(server.url, { timeout: 200 });
  try {
    await assert.rejects(port.update({ baudRate: 38400 }), { code: 'ETIMEDOUT' });
    await port.update({ baudRate: 57600 });
    assert.equal(port.settings.baudRate, 57600);
  } finally {
    await port.close();
    await server.close();
  }
});

test('a server that floods a proposal without reading: refused once, and the client stays small', async (t) => {
  const server = await scriptedServer();
  const child = spawn(process.execPath, [path.join(__dirname, 'support', 'client-child.js'), binaryPath, server.url],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const next = async () => (await lines.next()).value;
  try {
    assert.equal(await next(), 'open');
    const peer = server.peers[0];
    peer.socket.pause();
    child.stdin.write('memory\n');
    const before = JSON.parse(await next());
    const proposals = 4 << 20;
    const chunk = Buffer.from(Array(65536).fill([IAC, WILL, 24]).flat());
    for (let sent = 0; sent < proposals; sent += 65536) {
      if (!peer.socket.write(chunk)) await once(peer.socket, 'drain');
    }
    peer.socket.write('end');
    child.stdin.write('read 3\nmemory\n');
    assert.equal(await next(), 'end');
    const after = JSON.parse(await next());
    t.diagnostic(`${proposals} proposals: the client's resident memory ${before.rss.toFixed(1)} MiB before, `
      + `${after.rss.toFixed(1)} MiB after, at most ${after.peak.toFixed(1)} MiB`);
    assert.ok(after.peak - before.rss < 64, `the client grew from ${before.rss.toFixed(1)} to ${after.peak.toFixed(1)} MiB`);
    peer.socket.resume();
    await until(peer, () => peer.negotiations.some(([verb, option]) => verb === DONT && option === 24));
    assert.equal(peer.negotiations.filter(([verb, option]) => verb === DONT && option === 24).length, 1);
    child.stdin.write('close\n');
    assert.equal((await once(child, 'exit'))[0], 0);
  } finally {
    child.kill('SIGKILL');
    await server.close();
  }
});

test("ser2net's refusal of a second client reaches it as the Error's text", async () => {
  const ser2net = await startSer2net({ kickOldUser: false });
  const first = await api.Port.open(ser2net.rfc2217.url);
  try {
    // Now and then ser2net closes a refused connection without its text (here 5 of 300: only its
    // option negotiation came): that open fails as a lost connection, and the next is tried.
    let refusal = null;
    for (let attempt = 0; attempt < 5 && !refusal; attempt++) {
      const error = await api.Port.open(ser2net.rfc2217.url).then((port) => port.close(), (e) => e);
      assert.ok(error instanceof Error, 'a second client opened');
      if (error.code === 'ECONNREFUSED') refusal = error;
      else assert.equal(error.code, 'ECONNRESET', error.message);
    }
    assert.deepEqual({ code: refusal?.code, message: refusal?.message }, {
      code: 'ECONNREFUSED',
      message: `Opening ${ser2net.rfc2217.url}: the server refused the connection: "Port already in use"`,
    });
  } finally {
    await first.close();
    await ser2net.kill();
  }
});

test("pyserial's own RFC 2217 server: the port opens, the inbound flow control it never answers is unknown in settings, and bytes and speed go through", async () => {
  const pair = startPair();
  const server = spawn(python, [path.join(__dirname, 'support', 'pyserial_server.py'), pair.links[0]], { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    const [listening] = await once(readline.createInterface({ input: server.stdout }), 'line');
    const device = await api.Port.open(pair.links[1], { baudRate: 115200 });
    const port = await api.Port.open(`rfc2217://127.0.0.1:${listening}`, { baudRate: 19200 });
    try {
      assert.deepEqual(port.settings, {
        baudRate: 19200, dataBits: 8, parity: 'none', stopBits: 1, rtscts: false, rtsMode: 'handshake',
        xon: false, xoff: null, xany: false, lock: false, dtr: true, rts: true,
      });
      port.write('ping');
      assert.equal((await device.readExactly(4, { timeout: 10000 })).toString(), 'ping');
      device.write('pong');
      assert.equal((await port.readExactly(4, { timeout: 10000 })).toString(), 'pong');
      await port.update({ baudRate: 57600, xon: true });
      assert.deepEqual([port.settings.baudRate, port.settings.xon, port.settings.xoff], [57600, true, null]);
      assert.equal((await termios(pair.links[0])).baudRate, 57600);
    } finally {
      await port.close();
      await device.close();
    }
  } finally {
    server.kill('SIGKILL');
    pair.child.kill('SIGKILL');
  }
});

test('an IPv6 zone in the URL (RFC 6874) is the host, and the port opens there', async () => {
  const rows = [
    ['rfc2217://[fe80::1%25eth0]:2217', { kind: 'rfc2217', host: 'fe80::1%eth0', port: 2217 }],
    ['tcp://[fe80::a:b%25enp0s3.7]:4001', { kind: 'tcp', host: 'fe80::a:b%enp0s3.7', port: 4001 }],
    ['tcp://[::1]:7', { kind: 'tcp', host: '::1', port: 7 }],
  ];
  for (const [url, expected] of rows) assert.deepEqual(parseRemoteUrl(url), expected, url);
  for (const url of ['tcp://[fe80::1%25]:7', 'tcp://[fe80::1%25a%20b]:7', 'tcp://[fe80::1%eth0]:7']) {
    assert.throws(() => parseRemoteUrl(url), { name: 'TypeError', message: /\(not a URL with a host\)/ }, url);
  }
  const server = await scriptedServer({ host: '::1' });
  const port = await api.Port.open(server.url.replace('[::1]', '[::1%25lo]'));
  await port.close();
  await server.close();
});
