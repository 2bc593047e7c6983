'use strict';
// `corvane serve` run in this process through the tool's own entry point, on the module under
// test, sharing one end of a pseudo-terminal pair whose other end the test plays as the device.
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { EventEmitter } = require('node:events');
const { PassThrough } = require('node:stream');
const { main } = require('../../../bin/corvane.js');
const { corvane, binaryPath } = require('../../support/module');
const { api } = require('../../support/port-class-pairs');
const { startPair } = require('../../../scripts/socat-pairs');

// Starts `corvane serve LINK --listen HOST:0 ...extra`; resolves once it listens with its URL,
// its printed lines and stop(), which resolves with its exit status.
async function startServe(link, extra = [], host = '127.0.0.1') {
  const io = {
    stdin: new PassThrough(), stdout: new PassThrough(), stderr: new PassThrough(), signals: new EventEmitter(),
    load: () => corvane,
  };
  const status = main(['serve', link, ...listenArguments(extra, host), ...extra], io);
  return {
    ...await served([io.stdout, io.stderr], status, extra, host),
    stop: () => {
      io.signals.emit('SIGINT');
      return status;
    },
  };
}

// --listen HOST:0 unless the arguments name an address of their own.
const listenArguments = (extra, host) => (extra.includes('--listen') ? [] : ['--listen', host.includes(':') ? `[${host}]:0` : `${host}:0`]);

// What the tests see of a running serve, from what it prints on `streams` until `status` (a
// Promise of its exit status) settles: its URL on `host` once it listens, printed(pattern) (resolves
// with the match once the output holds it) and output().
async function served(streams, status, extra, host) {
  let text = '';
  const watchers = [];
  for (const stream of streams) {
    stream.on('data', (chunk) => {
      text += chunk;
      for (const watcher of [...watchers]) watcher();
    });
  }
  const printed = (pattern) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`corvane serve did not print ${pattern}:\n${text}`)), 20000);
    const check = () => {
      const match = pattern.exec(text);
      if (!match) return;
      clearTimeout(timer);
      watchers.splice(watchers.indexOf(check), 1);
      resolve(match);
    };
    watchers.push(check);
    check();
  });
  const [, port] = await Promise.race([printed(/ on \S+:(\d+)[ \n]/), status.then((code) => { throw new Error(`ended with ${code}: ${text}`); })]);
  const scheme = extra.includes('--raw') ? 'tcp' : 'rfc2217';
  return { url: `${scheme}://${host.includes(':') ? `[${host}]` : host}:${port}`, port: Number(port), printed, output: () => text };
}

// `corvane serve LINK --listen HOST:0 ...extra` in a process of its own (serve-child.js), with
// `env` added to its environment: resolves once it listens with what startServe gives, its pid,
// and stop() (SIGTERM), which resolves with its exit status.
async function startServeChild(link, extra = [], { env = {}, host = '127.0.0.1' } = {}) {
  const child = spawn(process.execPath, [path.join(__dirname, 'serve-child.js'), binaryPath, 'serve', link,
    ...listenArguments(extra, host), ...extra], { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...env } });
  const status = new Promise((resolve) => child.once('exit', (code, signal) => resolve(code ?? signal)));
  try {
    return {
      ...await served([child.stdout, child.stderr], status, extra, host),
      pid: child.pid,
      stop: () => {
        child.kill('SIGTERM');
        return status;
      },
    };
  } catch (error) {
    child.kill('SIGKILL');
    throw error;
  }
}

// A served pty pair: the server on links[0], the device as a local Port on links[1].
async function withServe(extra, body, host) {
  const pair = startPair();
  const server = await startServe(pair.links[0], extra, host);
  const device = await api.Port.open(pair.links[1], { baudRate: 115200 });
  try {
    await body(server, device, pair.links[0]);
  } finally {
    await device.close();
    assert.equal(await server.stop(), 0);
    pair.child.kill('SIGKILL');
  }
}

module.exports = { startServe, startServeChild, withServe };
