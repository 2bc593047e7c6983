'use strict';
// What the real DLL does with the events of the lines and the queues inside Wine, on COM ports
// over pseudo-terminals: Wine cannot wait for the modem lines of a device that has none, and
// answers waitLines as get, with 50; a Port there gets no 'lines' and no error from it; the
// queue sizes are ClearCommError's. (The waits and line errors of a device with modem lines are
// shown on the simulated platform, test/sim/line-events.test.js.)
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { corvane } = require('../support/module');
const { callbackOf } = require('../support/calls');
const { nullModemPairs, emptyPair } = require('../support/null-modem');
const { port } = require('../support/port-promises');
const { api } = require('../support/port-class-pairs');

const [[nameA, nameB]] = nullModemPairs();

test('waitLines on a pseudo-terminal fails as get does, with 50; getQueued counts what waits both ways', async () => {
  try {
    await port.withOpen([nameA, nameB], async (a, b) => {
      const { args: [waitError] } = await callbackOf((cb) => corvane.waitLines(a, cb));
      const { args: [getError] } = await callbackOf((cb) => corvane.get(a, cb));
      assert.deepEqual([waitError.message, waitError.code], ['Waiting for line changes (WaitCommEvent): Unknown error code 50', 'ERROR_NOT_SUPPORTED']);
      assert.equal(getError.code, waitError.code);
      await port.write(b, Buffer.from('queued'));
      let queued;
      for (const deadline = Date.now() + 10000; Date.now() < deadline;) {
        [, queued] = (await callbackOf((cb) => corvane.getQueued(a, cb))).args;
        if (queued.input === 6) break;
      }
      assert.deepEqual(queued, { input: 6, output: 0 });
    });
  } finally {
    await emptyPair(nameA, nameB);
  }
});

test("a Port on a pseudo-terminal's COM port gets no 'lines' and no error, and reads on", async () => {
  const [a, b] = [await api.Port.open(nameA), await api.Port.open(nameB)];
  const events = [];
  for (const name of ['lines', 'error', 'lineError']) a.on(name, (value) => events.push([name, value]));
  try {
    b.write('ping');
    assert.equal((await a.readExactly(4, { timeout: 10000 })).toString(), 'ping');
    assert.deepEqual(await a.getQueued(), { input: 0, output: 0 });
    assert.deepEqual(events, []);
  } finally {
    await Promise.all([a.close(), b.close()]);
    await emptyPair(nameA, nameB);
  }
});
