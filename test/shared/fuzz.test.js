'use strict';
// The quick form of the fuzz harness (node test/reliability/run.js fuzz runs
// the long one): random and adversarial calls of the eleven functions, each of
// which must throw at once or call back exactly once.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { environment, collector, emptyPorts } = require('../reliability/environment');
const { runFuzz } = require('../reliability/fuzz');

const SEED = Number(process.env.CORVANE_FUZZ_SEED || 20240817);

test('random calls throw at once or call back once, and leave nothing behind', async (t) => {
  const { corvane, sim, onWindows, pairs } = environment();
  const calls = onWindows ? 1500 : 6000;
  t.diagnostic(`seed ${SEED}, ${calls} calls`);
  const figures = await runFuzz({ corvane, sim, onWindows, ports: pairs, calls, seed: SEED, gc: collector(),
    hangTimeoutMs: 30000 });
  await emptyPorts(corvane, pairs);
  t.diagnostic(`tried ${figures.tried}, threw ${figures.threw}, callbacks ${figures.callbacks}`);
  assert.deepEqual(figures.faultList, []);
  assert.deepEqual(figures.hangingCalls, []);
  assert.equal(figures.doubles, 0);
  assert.equal(figures.threw + figures.callbacks, figures.tried);
  assert.ok(figures.threw > 0 && figures.callbacks > 0, 'both outcomes occur');
  assert.ok(figures.outcomes['write ok'] > 0 && figures.outcomes['close ok'] > 0, 'calls reach open ports');
  assert.deepEqual(figures.after.alive, {}, 'no request of the module is still alive');
  assert.deepEqual(figures.after.active, []);
  assert.equal(figures.after.retainedBuffers, 0, `of ${figures.after.buffers} Buffers handed to the module`);
  if (sim) assert.deepEqual(figures.after.counts, figures.before.counts);
});
