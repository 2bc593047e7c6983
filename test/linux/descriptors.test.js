'use strict';
// A process that runs out of file descriptors for a moment (descriptors/exhausted.js, under a
// low limit of open files): what fails says so, and nothing stays broken once it has passed.
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { test } = require('node:test');
const { binaryPath } = require('../support/module');
const { startPair } = require('../../scripts/socat-pairs');

const { links: [pathA] } = startPair();

// UndefinedBehaviorSanitizer checks the object of a virtual call by reading its memory through a
// pipe, which a process without a free descriptor cannot make, and then reports it as invalid.
const skip = /libasan/.test(process.env.LD_PRELOAD || '')
  && 'the sanitizers\' checks need a free descriptor of their own, which these moments take away';

function exhausted(scenario, ...ports) {
  const child = path.join(__dirname, 'descriptors', 'exhausted.js');
  const stdout = execFileSync('sh', ['-c', 'ulimit -n 256 && exec "$@"', 'sh', process.execPath, child,
    binaryPath, scenario, ...ports], { encoding: 'utf8', timeout: 60000 });
  return JSON.parse(stdout);
}

test('list fails with EMFILE while no descriptor is free, and lists the same ports afterwards', { skip }, () => {
  const { before, during, after } = exhausted('list');
  assert.deepEqual(during, { code: 'EMFILE', message: 'Listing ports (opendir): Too many open files' });
  assert.deepEqual(after, before);
});

test('a watcher skips a poll whose list fails: it reports the error, and no port removed or added', { skip }, () => {
  assert.deepEqual(exhausted('watch'), { seen: ['error EMFILE'] });
});

// close puts a file of its own under the number of a port that another loop still watches, so
// that the device goes at once; a moment without descriptors must not cost that for good.
test('once descriptors are free again, close lets the device go at once as before', { skip }, () => {
  const [during, after] = exhausted('spare-close', pathA).rounds;
  // Without a descriptor for that file the device stays open until the other loop lets go.
  assert.deepEqual(during, { exhausting: true, written: 'written', closed: null, reopened: 'EBUSY' });
  assert.deepEqual(after, { exhausting: false, written: 'written', closed: null, reopened: 'opened' });
});
