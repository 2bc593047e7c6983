'use strict';
// A device that goes away on Linux: the other end of its pseudo-terminal pair is taken away
// (socat ends), as when a USB adapter is unplugged. The module's requests of the lost port, and
// a Port on it, which ends by itself: 'error' then 'close'.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { test } = require('node:test');
const { api } = require('../support/port-class-pairs');
const { startPair } = require('../../scripts/socat-pairs');

// In a process of its own (test/reliability/run.js), which prints its figures only once its
// event loop has emptied: a request that kept a handle alive would keep it from getting there.
test('a device that goes away ends every pending and later request with an Error; close works', () => {
  const run = spawnSync(process.execPath, [path.join(__dirname, '..', 'reliability', 'run.js'), 'loss'],
    { encoding: 'utf8', timeout: 120000, env: { ...process.env, CORVANE_SYSTEM: 'linux' } });
  const line = run.stdout.split('\n').find((l) => l.startsWith('RESULT '));
  assert.ok(line, `no result (the loop never emptied?):\n${run.stdout}\n${run.stderr}`);
  const figures = JSON.parse(line.slice(7));
  assert.deepEqual(figures.faultList, []);
  assert.equal(figures.loopEmptied, true);
  assert.match(figures.ended['pending read'], /^Reading from port \(read\): Input\/output error$/);
  assert.match(figures.ended['pending write'], /^Writing to port \(write\): Input\/output error$/);
  assert.equal(figures.ended.close, 'null');
});

test('the other end taken away ends the Port: error, then close, and a pending read rejects', async () => {
  const pair = startPair();
  const port = await api.Port.open(pair.links[0], { baudRate: 115200 });
  const events = [];
  port.on('error', (error) => events.push(['error', error]));
  const closed = new Promise((resolve) => port.on('close', resolve));
  const reading = port.readUntil('\n').then(() => null, (error) => error);
  pair.child.kill('SIGKILL');
  await closed;
  assert.deepEqual(events.map(([name]) => name), ['error']);
  assert.match(events[0][1].message, /^Reading from port \(read\): /);
  assert.equal(events[0][1].code, 'EIO', events[0][1].message);
  assert.equal(await reading, events[0][1]);
  assert.equal(port.isOpen, false);
  await port.close();
});

// Nothing pending: no read, no write. The Port's wait for its lines ends with the device.
test('a Port with nothing pending learns that its device has gone: error (EIO), then close', async () => {
  const pair = startPair();
  const port = await api.Port.open(pair.links[0], { baudRate: 115200 });
  const events = [];
  port.on('error', (error) => events.push(['error', error]));
  const closed = new Promise((resolve) => port.on('close', resolve));
  // An idle Port keeps the process no more alive than an unref'd timer: the test does.
  const alive = setInterval(() => {}, 1000);
  pair.child.kill('SIGKILL');
  await closed;
  clearInterval(alive);
  assert.deepEqual(events.map(([name]) => name), ['error']);
  assert.equal(events[0][1].code, 'EIO', events[0][1].message);
  assert.equal(events[0][1].message, 'Waiting for line changes (TIOCMIWAIT): Input/output error');
  assert.equal(port.isOpen, false);
  await port.close();
});
