'use strict';
// `corvane serve` against clients that try to exhaust it or leave in the middle of things: floods
// of commands with and without reading the answers, clients that come while another is
// connected and leave, data sent right before a close, device output right after a connect, and
// the commands that pyserial sends and corvane's client does not.
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { once } = require('node:events');
const { test } = require('node:test');
const { api } = require('../support/port-class-pairs');
const { startPair } = require('../../scripts/socat-pairs');
const { COMMAND, CONTROL, REQUEST, comPortCommand } = require('../../lib/network/protocol/rfc2217');
const { startServeChild, withServe } = require('./support/serve');
const { scriptedClient } = require('./support/scripted-client');
const { termios } = require('./support/termios');
const { memory, descriptors, until } = require('./support/proc');
const { version } = require('../../package.json');

// A served pty pair with serve in a process of its own, whose memory and descriptors the test
// reads; the device is a local Port on the other end.
async function withServeChild(extra, body) {
  const pair = startPair();
  const server = await startServeChild(pair.links[0], extra);
  const device = await api.Port.open(pair.links[1], { baudRate: 115200 });
  try {
    await body(server, device);
  } finally {
    await device.close();
    assert.equal(await server.stop(), 0);
    pair.child.kill('SIGKILL');
  }
}

// Resolves once serve has printed `pattern` (global) `count` times.
const printedTimes = (server, pattern, count) => until(() => (server.output().match(pattern) || []).length >= count);

// Writes `command` over and over, as fast as the socket takes it, until `bytes` have been handed
// to the network or `ms` have passed (a server that stops reading takes no more). Resolves with
// the bytes handed over.
async function flood(socket, command, bytes, ms) {
  const chunk = Buffer.concat(Array(65536 / command.length | 0).fill(command));
  const deadline = Date.now() + ms;
  let sent = 0;
  while (sent < bytes && Date.now() < deadline) {
    sent += chunk.length;
    if (!socket.write(chunk)) {
      const waited = new Promise((resolve) => setTimeout(resolve, Math.max(0, deadline - Date.now())).unref());
      await Promise.race([once(socket, 'drain'), waited]);
    }
  }
  return sent - socket.writableLength;
}

test('a client that floods commands, reading their answers or not, cannot make serve grow: it stops reading that client', async (t) => {
  // Each row: the command, and whether the client reads the answers.
  const rows = [
    ['SET-MODEMSTATE-MASK, answers never read', comPortCommand(COMMAND.SET_MODEMSTATE_MASK, 0xff), false],
    ['SET-BAUDRATE, answers read', comPortCommand(COMMAND.SET_BAUDRATE, 19200), true],
  ];
  for (const [name, command, reads] of rows) {
    await withServeChild([], async (server, device) => {
      const client = await scriptedClient(server.port);
      // Answers read are dropped, not kept.
      client.socket.removeAllListeners('data');
      if (reads) client.socket.resume();
      else client.socket.pause();
      await server.printed(/^corvane: \S+ connected$/m);
      const before = memory(server.pid);
      const sent = await flood(client.socket, command, 64 << 20, 4000);
      const after = memory(server.pid);
      t.diagnostic(`${name}: ${(sent / command.length) | 0} commands taken; serve's resident memory ${before.rss.toFixed(1)} MiB `
        + `before, ${after.rss.toFixed(1)} MiB after, at most ${after.peak.toFixed(1)} MiB`);
      assert.ok(after.peak - before.rss < 128, `${name}: serve grew from ${before.rss.toFixed(1)} to ${after.peak.toFixed(1)} MiB`);
      client.socket.destroy();
      await server.printed(/disconnected\n/);
      // Still serving.
      const port = await api.Port.open(server.url);
      try {
        device.write('after');
        assert.equal((await port.readExactly(5, { timeout: 10000 })).toString(), 'after');
      } finally {
        await port.close();
      }
    });
  }
});

test('clients that come while one is connected and leave are let go: serve holds no descriptor of theirs and never opens the device for them', () => withServeChild([], async (server) => {
  const first = await api.Port.open(server.url);
  try {
    const held = descriptors(server.pid);
    for (let i = 0; i < 20; i++) {
      const client = await scriptedClient(server.port);
      client.socket.destroy();
    }
    await until(() => (server.output().match(/ refused: /g) || []).length === 20);
    await until(() => descriptors(server.pid) === held);
  } finally {
    await first.close();
  }
  await server.printed(/disconnected\n/);
  assert.equal(server.output().match(/^corvane: \S+ connected$/gm).length, 1);
}));

test('what a client sent before it closed reaches the device', async () => {
  for (const extra of [[], ['--raw']]) {
    await withServe(extra, async (server, device) => {
      const data = crypto.randomBytes(65536);
      const received = device.readExactly(data.length, { timeout: 20000 });
      const port = await api.Port.open(server.url);
      port.write(data);
      await port.drain();
      await port.close();
      assert.ok((await received).equals(data), extra.join(' ') || 'RFC 2217');
    });
  }
});

test('--raw: what the device sends right after a client has connected reaches it', () => withServeChild(['--raw'], async (server, device) => {
  for (let i = 0; i < 20; i++) {
    const port = await api.Port.open(server.url);
    try {
      device.write(`message ${i}\n`);
      assert.equal((await port.readUntil('\n', { timeout: 10000 })).toString(), `message ${i}\n`);
    } finally {
      await port.close();
    }
    await printedTimes(server, / disconnected$/gm, i + 1);
  }
}));

test("SET-CONTROL's outbound flow control alone sets both directions, reserved values go unanswered, and the signature names no path", () => withServe([], async (server, device, served) => {
  const client = await scriptedClient(server.port);
  try {
    const answered = (count) => client.until(() => client.answers.filter((a) => a.code !== COMMAND.NOTIFY_MODEMSTATE).length >= count);
    const answers = () => client.answers.filter((a) => a.code !== COMMAND.NOTIFY_MODEMSTATE);
    client.command(COMMAND.SET_CONTROL, CONTROL.OUTBOUND_XON);
    await answered(1);
    const xon = await termios(served);
    assert.deepEqual([xon.ixon, xon.ixoff, answers()[0].value], [true, true, CONTROL.OUTBOUND_XON]);
    client.command(COMMAND.SET_CONTROL, CONTROL.OUTBOUND_NONE);
    client.command(COMMAND.SET_CONTROL, 20);
    client.command(COMMAND.SET_CONTROL, 99);
    // Answered in order: the next answer after the reserved values is the rate's.
    client.command(COMMAND.SET_BAUDRATE, REQUEST);
    client.command(COMMAND.SIGNATURE, '');
    await answered(4);
    assert.deepEqual(answers().slice(1), [
      { code: COMMAND.SET_CONTROL, value: CONTROL.OUTBOUND_NONE },
      { code: COMMAND.SET_BAUDRATE, value: 9600 },
      { code: COMMAND.SIGNATURE, value: `corvane ${version}` },
    ]);
    const none = await termios(served);
    assert.deepEqual([none.ixon, none.ixoff], [false, false]);
  } finally {
    client.socket.destroy();
  }
}));
