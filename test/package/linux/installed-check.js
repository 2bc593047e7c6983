'use strict';
// Run by a Linux node, copied into the folder that the packed tarball was installed into: uses
// corvane by its name, as an application would, across a pseudo-terminal pair whose two ends are
// the first arguments; the third is the rate of the second end, read back as set. Exits 0 after
// printing "ok"; a failed check throws and exits non-zero.
const assert = require('node:assert/strict');
const path = require('node:path');

const [portA, portB, rate] = process.argv.slice(2);
const installed = path.join(__dirname, 'node_modules', 'corvane');
const NAMES = ['set', 'get', 'getBaudRate', 'open', 'update', 'close', 'flush', 'drain', 'write', 'read', 'list', 'sendBreak',
  'waitLines', 'getQueued'];
const PORT_LAYER = ['Port', 'AbortError', 'createPortPair', 'watch', 'waitFor'];

const corvane = require('corvane');
const serial = require('corvane/promises');

async function readExactly(fd, length) {
  const buffer = Buffer.alloc(length);
  let got = 0;
  while (got < length) got += await serial.read(fd, buffer, got, length - got);
  return buffer;
}

async function main() {
  // The package's own files and its shipped binary for this platform.
  assert.equal(require.resolve('corvane'), path.join(installed, 'index.js'));
  const binaries = Object.keys(require.cache).filter((file) => file.endsWith('.node'));
  assert.deepEqual(binaries, [path.join(installed, 'prebuilds', `linux-${process.arch}`, 'corvane.node')]);
  assert.deepEqual(Object.keys(corvane), [...NAMES, ...PORT_LAYER]);
  assert.deepEqual(Object.keys(serial), [...NAMES, ...PORT_LAYER]);

  const [openError, a] = await new Promise((resolve) => corvane.open(portA, { baudRate: 115200, dataBits: 8 }, (...args) => resolve(args)));
  assert.equal(openError, null);
  const b = await serial.open(portB, { baudRate: Number(rate), dataBits: 8 });
  assert.deepEqual(await serial.getBaudRate(b), { baudRate: Number(rate) });

  const message = Buffer.from('corvane across the pseudo-terminal pair\r\n');
  const arrived = readExactly(b, message.length);
  await serial.write(a, message);
  assert.deepEqual(await arrived, message);
  const reply = Buffer.from([0x00, 0xff, 0x11, 0x13, 0x0d, 0x0a]);
  await serial.write(b, reply);
  assert.deepEqual(await readExactly(a, reply.length), reply);

  // A read still waiting when its port closes rejects with the Error of the callback API.
  // (Its handler is attached before the close: it rejects before close resolves.)
  const pending = assert.rejects(serial.read(a, Buffer.alloc(4), 0, 4), { message: 'Reading from port (read): Operation canceled' });
  await serial.close(a);
  await pending;
  await serial.close(b);
  await assert.rejects(serial.close(b), { message: 'Closing connection (close): Bad file descriptor' });
  console.log('ok');
}

main().catch((error) => {
  console.error(error.stack);
  process.exit(1);
});
