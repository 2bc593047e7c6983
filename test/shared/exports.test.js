'use strict';
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { corvane } = require('../support/module');

test('the exports are the fourteen functions in registration order, then those the package uses inside, without names', () => {
  assert.deepEqual(Object.keys(corvane), [
    'set', 'get', 'getBaudRate', 'open', 'update', 'close', 'flush', 'drain', 'write', 'read', 'list', 'sendBreak',
    'waitLines', 'getQueued', 'watchDevices',
  ]);
  for (const [key, value] of Object.entries(corvane)) {
    assert.equal(typeof value, 'function', key);
    assert.equal(value.name, '', key);
  }
});
