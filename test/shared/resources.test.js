'use strict';
// Each request is one async resource, named after its kind, also when it is refused at once.
const assert = require('node:assert/strict');
const asyncHooks = require('node:async_hooks');
const { test } = require('node:test');
const { withoutNativeAsyncContext } = require('../support/runtimes');
const { corvane } = require('../support/module');
const { callbackOf } = require('../support/calls');

const NO_PORT = 12345;

test('a request on an fd that names no port is one async resource, named after its kind', { skip: withoutNativeAsyncContext }, async () => {
  const rows = [
    [(cb) => corvane.write(NO_PORT, Buffer.from('x'), cb), 'corvane:WriteRequest'],
    [(cb) => corvane.read(NO_PORT, Buffer.alloc(4), 0, 4, cb), 'corvane:ReadRequest'],
    [(cb) => corvane.flush(NO_PORT, cb), 'corvane:FlushBaton'],
    [(cb) => corvane.drain(NO_PORT, cb), 'corvane:DrainBaton'],
    [(cb) => corvane.sendBreak(NO_PORT, 5, cb), 'corvane:SendBreakBaton'],
    [(cb) => corvane.close(NO_PORT, cb), 'corvane:CloseBaton'],
    [(cb) => corvane.get(NO_PORT, cb), 'corvane:GetBaton'],
    [(cb) => corvane.getBaudRate(NO_PORT, cb), 'corvane:GetBaudRateBaton'],
    [(cb) => corvane.set(NO_PORT, {}, cb), 'corvane:SetBaton'],
    [(cb) => corvane.update(NO_PORT, { baudRate: 9600 }, cb), 'corvane:ConnectionOptionsBaton'],
  ];
  for (const [request, type] of rows) {
    const types = [];
    const hook = asyncHooks.createHook({ init(id, kind) { if (kind.startsWith('corvane')) types.push(kind); } });
    hook.enable();
    try {
      const { args } = await callbackOf(request);
      assert.ok(args[0] instanceof Error, `${type}: ${args[0]}`);
    } finally {
      hook.disable();
    }
    assert.deepEqual(types, [type]);
  }
});
