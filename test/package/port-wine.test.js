'use strict';
// The Port and corvane/web's SerialPort inside Wine where the host has to act: the other end of a
// null-modem pair taken away (the session ends its socat) while a read waits, and the README's
// Modbus RTU example against Debian's pymodbus serving on the Linux end of a pseudo-terminal pair.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { startModbusDevice } = require('./fixtures/modbus-device');
const { withWine, winPath } = require('../../scripts/wine/session.js');
const { until } = require('../support/waiting');

const root = path.resolve(__dirname, '..', '..');


// Runs the check script (test/package/wine/) inside Wine on the module entry, ends the pair's
// socat once the check is ready, and resolves with its run and the result it printed last.
async function pairEndedUnder(wine, check, entry) {
  const dir = fs.mkdtempSync(path.join(wine.tmpDir, 'loss-'));
  const running = wine.runNode([
    winPath(path.join(__dirname, 'wine', check)), winPath(path.join(root, entry)),
    ...wine.pairs[0], winPath(dir),
  ], { cwd: root, timeoutMs: 180000 });
  const ready = path.join(dir, 'ready');
  await Promise.race([until(() => fs.existsSync(ready), 120000, ready), running]);
  await wine.endPair(0);
  fs.writeFileSync(path.join(dir, 'ended'), String(Date.now()));
  const run = await running;
  assert.equal(run.status, 0, `${run.stdout}${run.stderr}`);
  return { run, result: JSON.parse(run.stdout.trim().split('\n').pop()) };
}

test('the other end taken away ends the Port inside Wine: error, then close', { timeout: 300000 }, async (t) => {
  await withWine({ pairs: 1 }, async (wine) => {
    const { run, result } = await pairEndedUnder(wine, 'port-loss-check.js', 'index.js');
    assert.deepEqual(result.events.map((e) => e.event), ['error', 'close'], run.stdout);
    assert.match(result.events[0].message, /^Reading from COM port \(\w+\): /);
    // Wine's codes for a device gone (109 on the read, 21 on a write) are EIO, as on Linux.
    assert.equal(result.events[0].code, 'EIO', result.events[0].message);
    assert.equal(result.write && result.write.code, 'EIO', JSON.stringify(result.write));
    assert.deepEqual(result.read, { rejected: result.events[0].message }, 'the waiting read rejects with that Error');
    assert.equal(result.isOpen, false);
    const latency = result.events[1].at - result.endedAt;
    assert.ok(latency < 1000, `'close' came ${latency} ms after the pair had ended`);
    t.diagnostic(`'close' came ${latency} ms after the pair had ended (${result.events[0].message})`);
  });
});

test('the other end taken away ends both streams of a SerialPort inside Wine with a NetworkError; close still works', { timeout: 300000 }, async (t) => {
  await withWine({ pairs: 1 }, async (wine) => {
    const { run, result } = await pairEndedUnder(wine, 'web-loss-check.js', 'web.js');
    assert.equal(result.read.name, 'NetworkError', run.stdout);
    assert.match(result.read.message, /^Reading from COM port \(\w+\): /);
    assert.equal(result.writable, 'NetworkError');
    assert.deepEqual(result.streams, [null, null]);
    assert.ok(['closed', 'NetworkError'].includes(result.closed), result.closed);
    t.diagnostic(`the read ended with: ${result.read.message}`);
  });
});

// The README's Modbus example, between its markers, as a file of its own.
function modbusExample(dir) {
  const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
  const block = /<!-- modbus-example -->\n```js\n([\s\S]*?)```\n<!-- end modbus-example -->/.exec(readme);
  assert.ok(block, 'the README holds the Modbus example between its markers');
  const file = path.join(dir, 'modbus.js');
  fs.writeFileSync(file, block[1]);
  return file;
}

test('the README\'s Modbus RTU example against pymodbus, inside Wine', { timeout: 300000 }, async () => {
  await withWine({ pairs: 1 }, async (wine) => {
    const [comPort] = wine.pairs[0];
    // The session links the pair's second COM name to this pseudo-terminal; nothing in Wine opens
    // it, so the device serves there.
    const stop = await startModbusDevice(path.join(wine.tmpDir, wine.pairs[0][1].toLowerCase()));
    try {
      const run = await wine.runNode([
        winPath(path.join(__dirname, 'wine', 'modbus-check.js')), winPath(path.join(root, 'index.js')),
        winPath(modbusExample(wine.tmpDir)), comPort,
      ], { cwd: root, timeoutMs: 120000 });
      assert.equal(run.status, 0, `${run.stdout}${run.stderr}`);
      assert.deepEqual(JSON.parse(run.stdout.trim().split('\n').pop()), {
        before: [100, 101, 102, 103],
        after: [100, 101, 4242, 103],
        exception: { message: 'Modbus exception 2', exception: 2 },
        silent: 'AbortError',
      });
    } finally {
      await stop();
    }
  });
});
