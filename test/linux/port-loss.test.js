'use strict';
// A Port whose device goes away on Linux: the other end of its pseudo-terminal pair is taken
// away (socat ends), and the Port ends by itself, 'error' then 'close', as it does when a USB
// adapter is unplugged.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { api } = require('../support/port-class-pairs');
const { startPair } = require('../../scripts/socat-pairs');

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
