'use strict';
// How opening a remote port fails: wrong URLs and options before anything connects, a refused
// connection, a server that never answers, one that refuses RFC 2217 or leaves settings
// unanswered.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { api } = require('../support/port-class-pairs');
const { freePort, silentServer } = require('./support/network');
const { scriptedServer } = require('./support/scripted-server');
const { COMMAND, controlGroup } = require('../../lib/network/protocol/rfc2217');

test('a wrong URL or option is a TypeError, and nothing connects', async () => {
  const server = await silentServer();
  const at = `127.0.0.1:${server.port}`;
  const rows = [
    ['rfc2217://127.0.0.1', undefined, /\(no port\)/, 'ERR_INVALID_ARG_VALUE'],
    [`rfc2217://${at}/path`, undefined, /\(only a host and a port may follow the scheme\)/, 'ERR_INVALID_ARG_VALUE'],
    [`tcp://user@${at}`, undefined, /\(only a host and a port may follow the scheme\)/, 'ERR_INVALID_ARG_VALUE'],
    [`http://${at}`, undefined, /\(the scheme http is not one of rfc2217, tcp\)/, 'ERR_INVALID_ARG_VALUE'],
    [`rfc2217://:${server.port}`, undefined, /\(not a URL with a host\)/, 'ERR_INVALID_ARG_VALUE'],
    [`rfc2217://${at}`, { timeout: 0 }, /^"timeout" must be a number of milliseconds from 1 to 2147483647, not 0$/, 'ERR_OUT_OF_RANGE'],
    [`tcp://${at}`, { stopBits: 3 }, /^"stopBits" must be one of 1, 1\.5, 2, not 3$/, 'ERR_INVALID_ARG_VALUE'],
    [`rfc2217://${at}`, { bogus: 1 }, /^Unknown option "bogus" of Port\.open/, 'ERR_INVALID_ARG_VALUE'],
    [`rfc2217://${at}`, 'fast', /^The options of Port\.open must be an object/, 'ERR_INVALID_ARG_TYPE'],
  ];
  for (const [url, options, message, code] of rows) {
    const refused = (error) => error instanceof TypeError && error.code === code && message.test(error.message);
    await assert.rejects(api.Port.open(url, options), refused, url);
  }
  // A right one does connect, and is the first the server sees.
  const port = await api.Port.open(`tcp://${at}`);
  await port.close();
  assert.equal(server.sockets.length, 1);
  await server.close();
});

test('a refused connection rejects with ECONNREFUSED and the Error of the open', async () => {
  const port = await freePort();
  for (const url of [`rfc2217://127.0.0.1:${port}`, `tcp://127.0.0.1:${port}`]) {
    const error = await api.Port.open(url).then(() => null, (e) => e);
    assert.ok(error instanceof Error, url);
    assert.deepEqual([error.message, error.code, error.errno, error.syscall, error.path],
      [`Opening ${url}: Connection refused`, 'ECONNREFUSED', 111, 'connect', url]);
  }
});

test('a server that never answers: open rejects once the time-out has passed, and the connection is closed', async () => {
  const server = await silentServer();
  const url = `rfc2217://127.0.0.1:${server.port}`;
  await assert.rejects(api.Port.open(url, { timeout: 200 }), {
    code: 'ETIMEDOUT',
    message: `Opening ${url}: the server did not agree to COM-PORT-OPTION (RFC 2217) within 200 ms`,
  });
  await new Promise((resolve) => (server.sockets[0].destroyed ? resolve() : server.sockets[0].once('close', resolve)));
  await server.close();
});

test('a server that refuses COM-PORT-OPTION, answers nothing, or leaves some line settings unanswered', async () => {
  const refusing = await scriptedServer({ comPort: false });
  await assert.rejects(api.Port.open(refusing.url), {
    code: 'EPROTO', message: `Opening ${refusing.url}: the server refused COM-PORT-OPTION (RFC 2217)`,
  });
  await refusing.close();

  const silent = await scriptedServer({ onCommand: () => {} });
  await assert.rejects(api.Port.open(silent.url, { timeout: 1000 }), {
    code: 'ETIMEDOUT',
    message: `Opening ${silent.url}: the server did not answer SET-BAUDRATE, SET-DATASIZE, SET-PARITY, SET-STOPSIZE, `
      + 'SET-CONTROL (OUTBOUND NONE) and SET-CONTROL (INBOUND NONE) within 1000 ms',
  });
  await silent.close();

  // A server that answers the request sent after the settings but leaves some of them unanswered
  // is opened, those settings unknown. Each row: what the server answers, and what is unknown.
  const rows = [
    [({ code, value }) => code !== COMMAND.SET_CONTROL || controlGroup(value) !== 'inbound', { xoff: null }],
    [({ code }) => code !== COMMAND.SET_PARITY, { parity: null }],
    [({ code, value }) => code !== COMMAND.SET_CONTROL || controlGroup(value) !== 'outbound', { rtscts: null, xon: null }],
  ];
  for (const [answers, unknown] of rows) {
    const server = await scriptedServer({ onCommand: (peer, command) => answers(command) && peer.answer(command.code, command.value) });
    const port = await api.Port.open(server.url, { timeout: 60000 });
    try {
      assert.deepEqual(port.settings, { ...port.settings, baudRate: 9600, dataBits: 8, stopBits: 1, ...unknown });
      assert.deepEqual(Object.keys(port.settings).filter((key) => port.settings[key] === null), Object.keys(unknown));
    } finally {
      await port.close();
      await server.close();
    }
  }
});
