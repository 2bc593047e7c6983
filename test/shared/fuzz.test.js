'use strict';
// The quick form of the fuzz harness (node test/reliability/run.js fuzz runs
// the long one): random and adversarial calls of the module's functions, each
// of which must throw at once or call back exactly once.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { environment, collector, emptyPorts } = require('../reliability/environment');
const { runFuzz } = require('../reliability/fuzz');

const SEED = Number(process.env.CORVANE_FUZZ_SEED || 20240817);

test('random calls throw at once or call back once, and leave nothing behind', async (t) => {
  const env = environment();
  const calls = env.onWindows ? 1500 : 6000;
  t.diagnostic(`seed ${SEED}, ${calls} calls`);
  // The system decides which numbers the fuzz may pass as fds: on Linux one
  // that no open returned may be any file of the process.
  const figures = await runFuzz({ ...env, ports: env.pairs, calls, seed: SEED, gc: collector(), hangTimeoutMs: 30000 });
  await emptyPorts(env.corvane, env.pairs);
  t.diagnostic(`tried ${figures.tried}, threw ${figures.threw}, callbacks ${figures.callbacks}`);
  assert.deepEqual(figures.faultList, []);
  assert.deepEqual(figures.hangingCalls, []);
  assert.equal(figures.doubles, 0);
  assert.equal(figures.threw + figures.callbacks, figures.tried);
  assert.ok(figures.threw > 0 && figures.callbacks > 0, 'both outcomes occur');
  assert.ok(figures.outcomes['write ok'] > 0 && figures.outcomes['close ok'] > 0 && figures.outcomes['sendBreak ok'] > 0,
    'calls reach open ports');
  assert.deepEqual(figures.after.alive, {}, 'no request of the module is still alive');
  assert.deepEqual(figures.after.active, []);
  assert.equal(figures.after.retainedBuffers, 0, `of ${figures.after.buffers} Buffers handed to the module`);
  if (env.sim) assert.deepEqual(figures.after.counts, figures.before.counts);
});
