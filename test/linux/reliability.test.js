'use strict';
// The quick forms of the reliability harnesses on the Linux module (node test/reliability/run.js
// runs the long ones, scripts/soak.js all of them): random and adversarial calls, cycles of
// transfers with racing closes, and a device that goes away.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { test } = require('node:test');
const { environment, collector, emptyPorts } = require('../reliability/environment');
const { runFuzz } = require('../reliability/fuzz');
const { runSoak } = require('../reliability/soak');

const SEED = Number(process.env.CORVANE_FUZZ_SEED || 20240817);
const env = environment();

test('random calls throw at once or call back once, and leave nothing behind', async (t) => {
  const figures = await runFuzz({ ...env, ports: env.pairs, calls: 6000, seed: SEED, gc: collector(), hangTimeoutMs: 30000 });
  await emptyPorts(env.corvane, env.pairs);
  t.diagnostic(`seed ${SEED}, tried ${figures.tried}, threw ${figures.threw}, callbacks ${figures.callbacks}`);
  assert.deepEqual(figures.faultList, []);
  assert.deepEqual(figures.hangingCalls, []);
  assert.equal(figures.doubles, 0);
  assert.equal(figures.threw + figures.callbacks, figures.tried);
  assert.ok(figures.outcomes['write ok'] > 0 && figures.outcomes['close ok'] > 0, 'calls reach open ports');
  assert.deepEqual(figures.after.alive, {}, 'no request of the module is still alive');
  assert.deepEqual(figures.after.active, []);
  assert.equal(figures.after.retainedBuffers, 0, `of ${figures.after.buffers} Buffers handed to the module`);
});

test('open, transfer and racing close: every callback once, nothing left', async (t) => {
  const cycles = 300;
  const figures = await runSoak({ ...env, cycles, seed: 7, gc: collector() });
  await emptyPorts(env.corvane, env.pairs);
  t.diagnostic(`${figures.cycles} cycles, texts ${JSON.stringify(figures.errorTexts)}`);
  assert.deepEqual(figures.faultList, []);
  assert.deepEqual(figures.hangingCalls, []);
  assert.equal(figures.cycles, cycles);
  assert.equal(figures.doubles, 0);
  assert.equal(figures.callbacks, figures.accepted);
  assert.equal(Object.keys(figures.closeTimings).length, 4, 'every close timing ran');
  assert.ok(Object.keys(figures.errorTexts).some((text) => /Operation canceled$/.test(text)), 'closes caught transfers');
  assert.deepEqual(figures.after.alive, {});
  assert.equal(figures.after.retainedBuffers, 0, `of ${figures.after.buffers} Buffers handed to the module`);
});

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
