'use strict';
// Run by node.exe inside Wine: opens a Port on each end of a null-modem pair, waits on a read of
// the first (made in the callback of a read that got a byte, so that it is with the device), and
// tells the host (file "ready" in the handshake folder) to take the pair away.
// The host writes the time it did so into the file "ended". Prints one JSON line: the Port's
// events with their times, how the waiting read ended, that time, and how a write of the other
// Port fails afterwards.
// Arguments: the repository's index.js, the two ports, the handshake folder.
const fs = require('node:fs');
const path = require('node:path');

const [index, portA, portB, dir] = process.argv.slice(2);
const { Port } = require(index);
const { until } = require('../../support/waiting');


async function main() {
  const a = await Port.open(portA, { baudRate: 115200 });
  const b = await Port.open(portB, { baudRate: 115200 });
  const events = [];
  a.on('error', (error) => events.push({ event: 'error', message: error.message, code: error.code, at: Date.now() }));
  const closed = new Promise((resolve) => a.on('close', () => {
    events.push({ event: 'close', at: Date.now() });
    resolve();
  }));
  b.on('error', () => {});
  const first = a.read(1, { timeout: 60000 });
  b.write('x');
  await first;
  const waiting = a.readUntil('\n').then(
    () => ({ resolved: true }),
    (error) => ({ rejected: error.message }),
  );
  fs.writeFileSync(path.join(dir, 'ready'), '');
  const ended = path.join(dir, 'ended');
  await until(() => fs.existsSync(ended), 60000, ended);
  const endedAt = Number(fs.readFileSync(ended, 'utf8'));
  await Promise.race([closed, new Promise((resolve) => setTimeout(resolve, 10000))]);
  const read = await Promise.race([waiting, new Promise((resolve) => setTimeout(() => resolve({ pending: true }), 1000))]);
  const write = await new Promise((resolve) => b.write('x', (error) => resolve(error ? { message: error.message, code: error.code } : null)));
  console.log(JSON.stringify({ events, endedAt, read, isOpen: a.isOpen, write }));
  await Promise.allSettled([a.close(), b.close()]);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
