'use strict';
// Run by node.exe inside Wine, copied into the folder that the packed tarball was installed into:
// uses corvane by its name, as an application would. Arguments: the two ends of a null-modem
// pair, then the port scenario (JSON) whose registry fixture the prefix holds. Exits 0 after
// printing "ok"; a failed check throws and exits non-zero.
const assert = require('node:assert/strict');
const path = require('node:path');

const fs = require('node:fs');

const [portA, portB, scenarioFile] = process.argv.slice(2);
const installed = path.join(__dirname, 'node_modules', 'corvane');
const NAMES = ['set', 'get', 'getBaudRate', 'open', 'update', 'close', 'flush', 'drain', 'write', 'read', 'list', 'sendBreak',
  'waitLines', 'getQueued'];
const PORT_LAYER = ['Port', 'AbortError', 'createPortPair', 'watch', 'waitFor'];

const corvane = require('corvane');
const serial = require('corvane/promises');

// Calls fn(callback) and resolves with the callback's arguments; fails on a second call.
function callbackArgs(fn) {
  return new Promise((resolve, reject) => {
    let calls = 0;
    fn((...args) => {
      calls += 1;
      if (calls === 1) resolve(args);
      else reject(new Error('a callback came twice'));
    });
  });
}

// Reads until `length` bytes have come; a read may return fewer than it was asked for.
async function readExactly(fd, length) {
  const buffer = Buffer.alloc(length);
  let got = 0;
  while (got < length) got += await serial.read(fd, buffer, got, length - got);
  return buffer;
}

const withTimeout = (promise, ms, what) => Promise.race([
  promise,
  new Promise((resolve, reject) => setTimeout(() => reject(new Error(`${what}: nothing after ${ms} ms`)), ms).unref()),
]);

async function main() {
  // The package's own files and its shipped binary, not a build of the source tree.
  assert.equal(require.resolve('corvane'), path.join(installed, 'index.js'));
  const binaries = Object.keys(require.cache).filter((file) => file.endsWith('.node'));
  assert.deepEqual(binaries, [path.join(installed, 'prebuilds', 'win32-x64', 'corvane.node')]);
  assert.deepEqual(Object.keys(corvane), [...NAMES, ...PORT_LAYER]);
  assert.deepEqual(Object.keys(serial), [...NAMES, ...PORT_LAYER]);

  // Every port of the fixture, each with all eight keys in their order.
  const KEYS = ['path', 'manufacturer', 'serialNumber', 'pnpId', 'locationId', 'friendlyName', 'vendorId', 'productId'];
  const { expected } = JSON.parse(fs.readFileSync(scenarioFile, 'utf8'));
  const ports = await serial.list();
  assert.deepEqual(ports.map((p) => Object.keys(p)), expected.map(() => KEYS));
  assert.deepEqual(ports, expected.map((port) => Object.fromEntries(KEYS.map((k) => [k, port[k]]))));

  // The callback API, with its exact callback shapes.
  const [openError, a] = await callbackArgs((cb) => corvane.open(portA, { baudRate: 115200, dataBits: 8 }, cb));
  assert.equal(openError, null);
  const b = await serial.open(portB, { baudRate: 115200, dataBits: 8 });
  assert.ok(Number.isInteger(a) && Number.isInteger(b) && a !== b);

  const message = Buffer.from('corvane across the null-modem pair\r\n');
  const arrived = readExactly(b, message.length);
  assert.deepEqual(await callbackArgs((cb) => corvane.write(a, message, cb)), [null]);
  assert.deepEqual(await withTimeout(arrived, 10000, `reading ${portB}`), message);

  const reply = Buffer.from([0x00, 0xff, 0x11, 0x13, 0x0d, 0x0a]);
  await serial.write(b, reply);
  const buffer = Buffer.alloc(16);
  const [readError, bytesRead] = await withTimeout(callbackArgs((cb) => corvane.read(a, buffer, 0, 16, cb)), 10000, `reading ${portA}`);
  assert.equal(readError, null);
  assert.ok(bytesRead >= 1 && bytesRead <= reply.length);
  const rest = bytesRead < reply.length ? await readExactly(a, reply.length - bytesRead) : Buffer.alloc(0);
  assert.deepEqual(Buffer.concat([buffer.subarray(0, bytesRead), rest]), reply);

  // A read still pending when its port closes rejects with the Error of the callback API, whether
  // it had reached the driver or not. Its rejection may come before close calls back, so it is
  // handled from the start.
  const aborted = assert.rejects(withTimeout(serial.read(a, buffer, 0, 16), 10000, 'the aborted read'), {
    message: 'Reading from COM port (ReadIOCompletion): Operation aborted',
  });
  assert.deepEqual(await callbackArgs((cb) => corvane.close(a, cb)), [null]);
  await aborted;
  await serial.close(b);
  await assert.rejects(serial.open(42, {}), { name: 'TypeError', message: 'First argument must be a string' });

  // The Port layer of the installed package, from both entry points.
  const [portOfA, portOfB] = [await corvane.Port.open(portA), await serial.Port.open(portB)];
  portOfA.write('a line through Port\r\n');
  assert.equal(String(await portOfB.readUntil('\r\n', { timeout: 10000 })), 'a line through Port\r\n');
  await Promise.all([portOfA.close(), portOfB.close()]);
  console.log('ok');
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
