'use strict';
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { corvane } = require('../support/module');
const { assertThrowsTypeError, callbackOf, neverCalled } = require('../support/calls');

const cb = neverCalled();
const buf = Buffer.alloc(10);

// Each row: the call, and the TypeError it throws before starting anything: a wrong type, but for
// the values of the right type that VALUE_FAULTS lists.
const VALUE_FAULTS = new Set(['First argument must be a path without a zero character',
  '"baudRate" must be set on options object', "'bytesToRead' + 'offset' cannot be larger than the buffer's length"]);
const rows = [
  [() => corvane.open(123, {}, cb), 'First argument must be a string'],
  [() => corvane.open('COM3\u0000COM4', {}, cb), 'First argument must be a path without a zero character'],
  [() => corvane.open('COM1', null, cb), 'Second argument must be an object'],
  [() => corvane.open('COM1', 'opts', cb), 'Second argument must be an object'],
  [() => corvane.open('COM1', {}), 'Third argument must be a function'],
  [() => corvane.update('3', { baudRate: 9600 }, cb), 'First argument must be an int'],
  [() => corvane.update(3, null, cb), 'Second argument must be an object'],
  [() => corvane.update(3, {}, cb), '"baudRate" must be set on options object'],
  [() => corvane.update(3, {}, 'not a function'), '"baudRate" must be set on options object'],
  [() => corvane.update(3, { baudRate: 9600 }), 'Third argument must be a function'],
  [() => corvane.set('3', {}, cb), 'First argument must be an int'],
  [() => corvane.set(3, null, cb), 'Second argument must be an object'],
  [() => corvane.set(3, {}), 'Third argument must be a function'],
  ...['get', 'getBaudRate', 'close', 'flush', 'drain'].flatMap((name) => [
    [() => corvane[name]('3', cb), 'First argument must be an int'],
    [() => corvane[name](3), 'Second argument must be a function'],
  ]),
  [() => corvane.write('3', buf, cb), 'First argument must be an int'],
  [() => corvane.write(3, 'bytes', cb), 'Second argument must be a buffer'],
  [() => corvane.write(3, new DataView(new ArrayBuffer(4)), cb), 'Second argument must be a buffer'],
  [() => corvane.read(3, new DataView(new ArrayBuffer(4)), 0, 1, cb), 'Second argument must be a buffer'],
  [() => corvane.write('3', 'bytes'), 'First argument must be an int'],
  [() => corvane.write(3, buf), 'Third argument must be a function'],
  [() => corvane.read('3', buf, 0, 1, cb), 'First argument must be a fd'],
  [() => corvane.read(3, [], 0, 1, cb), 'Second argument must be a buffer'],
  [() => corvane.read(3, buf, '0', 1, cb), 'Third argument must be an int'],
  [() => corvane.read(3, buf, 0, '1', cb), 'Fourth argument must be an int'],
  [() => corvane.read(3, buf, 2, 9, cb), "'bytesToRead' + 'offset' cannot be larger than the buffer's length"],
  [() => corvane.read(3, buf, 2, 9), "'bytesToRead' + 'offset' cannot be larger than the buffer's length"],
  [() => corvane.read(3, buf, 2, 8), 'Fifth argument must be a function'],
  [() => corvane.sendBreak('3', 250, cb), 'First argument must be an int'],
  [() => corvane.sendBreak(3, '250', cb), 'Second argument must be a number'],
  [() => corvane.sendBreak(3, 250), 'Third argument must be a function'],
  [() => corvane.list(), 'First argument must be a function'],
  [() => corvane.list(5), 'First argument must be a function'],
];

test('every function refuses wrong arguments with its TypeError and code', () => {
  for (const [call, message] of rows) {
    assertThrowsTypeError(call, message, TypeError, VALUE_FAULTS.has(message) ? 'ERR_INVALID_ARG_VALUE' : 'ERR_INVALID_ARG_TYPE');
  }
});

test('read refuses counts and offsets that could leave the Buffer, with a RangeError naming them', () => {
  const offsetMessage = "'offset' must be an integer from 0 to 2147483647";
  const countMessage = "'bytesToRead' must be a positive integer";
  const cases = [
    [-1, 1, offsetMessage], [1.5, 1, offsetMessage], [NaN, 1, offsetMessage], [2 ** 32 + 1, 1, offsetMessage],
    [0, 0, countMessage], [0, -3, countMessage], [0, 1.5, countMessage], [0, NaN, countMessage],
    [0, Infinity, countMessage],
  ];
  for (const [offset, count, message] of cases) {
    assertThrowsTypeError(() => corvane.read(3, buf, offset, count, cb), message, RangeError);
  }
});

test('sendBreak refuses a duration that is not a whole number of milliseconds from 1, with a RangeError', () => {
  for (const milliseconds of [0, -1, 1.5, NaN, Infinity, 2 ** 31]) {
    assertThrowsTypeError(() => corvane.sendBreak(3, milliseconds, cb), "'milliseconds' must be an integer from 1 to 2147483647", RangeError);
  }
});

test('open and update refuse an integer option outside 0 to 2147483647 with a RangeError naming it, starting nothing', () => {
  const range = (key, shown) => `'${key}' must be an integer from 0 to 2147483647, not ${shown}`;
  const cases = [
    [{ baudRate: 2 ** 32 + 19200 }, range('baudRate', 4294986496)],
    [{ baudRate: 2 ** 31 }, range('baudRate', 2147483648)],
    [{ baudRate: -1 }, range('baudRate', -1)],
    [{ baudRate: 9600.5 }, range('baudRate', 9600.5)],
    [{ baudRate: 'fast' }, range('baudRate', NaN)],
    [{ baudRate: Infinity }, range('baudRate', Infinity)],
    [{ baudRate: 9600, dataBits: 2 ** 32 + 8 }, range('dataBits', 4294967304)],
  ];
  for (const [options, message] of cases) {
    // The options after the refused one are not read.
    const read = [];
    const watched = new Proxy(options, { get: (target, key) => (read.push(key), target[key]) });
    assertThrowsTypeError(() => corvane.open('COM1', watched, cb), message, RangeError);
    assert.equal(read.at(-1), message.slice(1, message.indexOf("'", 1)), JSON.stringify(options));
    assertThrowsTypeError(() => corvane.update(3, options, cb), message, RangeError);
  }
});

test('update reads baudRate, then each other setting it is given, once and in a fixed order', async () => {
  const read = [];
  const options = new Proxy({ stopBits: 2, baudRate: 9600, xoff: true, parity: 'even' }, {
    get(target, key) {
      if (typeof key === 'string') read.push(key);
      return target[key];
    },
  });
  await callbackOf((callback) => corvane.update(-5, options, callback));
  assert.deepEqual(read, ['baudRate', 'dataBits', 'parity', 'stopBits', 'rtscts', 'xon', 'xoff']);
});

test('a throwing options getter makes the call throw that exception and start nothing', () => {
  const boom = new Error('boom');
  const options = { get baudRate() { throw boom; } };
  assert.throws(() => corvane.open('COM1', options, cb), (e) => e === boom);
  assert.throws(() => corvane.update(3, options, cb), (e) => e === boom);
  assert.throws(() => corvane.set(3, { get dsr() { throw boom; } }, cb), (e) => e === boom);
});
