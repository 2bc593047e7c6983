'use strict';
// The Port inside Wine where the host has to act: the other end of a null-modem pair taken away
// (the bench ends its socat) while a read waits.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { withWineBench, winPath } = require('../../scripts/wine/bench.js');

const root = path.resolve(__dirname, '..', '..');

async function fileAppears(file, ms) {
  const deadline = Date.now() + ms;
  while (!fs.existsSync(file)) {
    if (Date.now() > deadline) throw new Error(`${file} did not appear in ${ms} ms`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

test('the other end taken away ends the Port inside Wine: error, then close', { timeout: 300000 }, async (t) => {
  await withWineBench({ pairs: 1 }, async (bench) => {
    const dir = fs.mkdtempSync(path.join(bench.tmpDir, 'loss-'));
    const running = bench.runNode([
      winPath(path.join(__dirname, 'wine', 'port-loss-check.js')), winPath(path.join(root, 'index.js')),
      ...bench.pairs[0], winPath(dir),
    ], { cwd: root, timeoutMs: 180000 });
    await Promise.race([fileAppears(path.join(dir, 'ready'), 120000), running]);
    await bench.endPair(0);
    fs.writeFileSync(path.join(dir, 'ended'), String(Date.now()));
    const run = await running;
    assert.equal(run.status, 0, `${run.stdout}${run.stderr}`);
    const result = JSON.parse(run.stdout.trim().split('\n').pop());
    assert.deepEqual(result.events.map((e) => e.event), ['error', 'close'], run.stdout);
    assert.match(result.events[0].message, /^Reading from COM port \(\w+\): /);
    assert.deepEqual(result.read, { rejected: result.events[0].message }, 'the waiting read rejects with that Error');
    assert.equal(result.isOpen, false);
    const latency = result.events[1].at - result.endedAt;
    assert.ok(latency < 1000, `'close' came ${latency} ms after the pair had ended`);
    t.diagnostic(`'close' came ${latency} ms after the pair had ended (${result.events[0].message})`);
  });
});
