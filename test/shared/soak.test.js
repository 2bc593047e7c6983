'use strict';
// The quick form of the soak harness (node test/reliability/run.js soak runs
// the long one): cycles of open, concurrent writes and reads, and closes that
// race them.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { environment, collector, emptyPorts } = require('../reliability/environment');
const { runSoak } = require('../reliability/soak');
const { cancelled } = require('../support/texts');

test('open, transfer and racing close: every callback once, nothing left', async (t) => {
  const env = environment();
  const cycles = env.onWindows ? 60 : 300;
  // The system also decides which texts a cancelled or late transfer may end with.
  const figures = await runSoak({ ...env, cycles, seed: 7, gc: collector() });
  await emptyPorts(env.corvane, env.pairs);
  t.diagnostic(`${figures.cycles} cycles, ${figures.callbacks} callbacks, texts ${JSON.stringify(figures.errorTexts)}`);
  t.diagnostic(`the oldest byte a read got was written ${figures.oldestLate} cycles of its port before`);
  assert.deepEqual(figures.faultList, []);
  assert.deepEqual(figures.hangingCalls, []);
  assert.equal(figures.cycles, cycles);
  assert.equal(figures.doubles, 0);
  assert.equal(figures.callbacks, figures.accepted);
  assert.equal(Object.keys(figures.closeTimings).length, 4, 'every close timing ran');
  assert.ok(Object.keys(figures.errorTexts).some((text) => cancelled.test(text)), 'closes caught transfers');
  assert.deepEqual(figures.after.alive, {});
  assert.deepEqual(figures.after.active, []);
  assert.equal(figures.after.retainedBuffers, 0, `of ${figures.after.buffers} Buffers handed to the module`);
  if (env.sim) assert.deepEqual(figures.after.counts, figures.before.counts);
});
