'use strict';
// The suites' exactly-once check must be able to fail: each broken contract
// fails a test of the fixture, and a kept one does not.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { spawnSync } = require('node:child_process');
const path = require('node:path');

const fixture = path.join(__dirname, 'fixtures', 'callback-contract.js');
// The fixture runs as a test run of its own, not as a file of this one.
const { NODE_TEST_CONTEXT, ...environment } = process.env;

const cases = [
  { name: 'once', fails: false },
  { name: 'twice', fails: true, says: /callback called 2 times/ },
  { name: 'never', fails: true, says: /no callback within 500 ms/ },
  { name: 'forbidden', fails: true, says: /the forbidden callback must not be called/ },
];

for (const { name, fails, says } of cases) {
  test(`a callback ${name === 'once' ? 'called once passes' : `${name}: the test run fails`}`, () => {
    const run = spawnSync(process.execPath, ['--test', '--test-reporter=tap', fixture], {
      env: { ...environment, CONTRACT_CASE: name }, encoding: 'utf8', timeout: 60000,
    });
    const output = run.stdout + run.stderr;
    assert.equal(run.status !== 0, fails, output);
    if (says) assert.match(output, says);
  });
}
