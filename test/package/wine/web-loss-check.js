'use strict';
// Run by node.exe inside Wine: opens a SerialPort of corvane/web on each end of a null-modem pair,
// waits on a read of the first (made once a read before it got a byte), and tells the host (file "ready" in the handshake folder) to take
// the pair away; once the host has (file "ended"), prints one JSON line: how the read ended, the
// streams after it, and how close went.
// Arguments: the repository's web.js, the two ports, the handshake folder.
const fs = require('node:fs');
const path = require('node:path');

const [webModule, portA, portB, dir] = process.argv.slice(2);
const { serial } = require(webModule);
const { until } = require('../../support/waiting');


async function main() {
  const [a, b] = await Promise.all([portA, portB].map((port) => serial.requestPort({ path: port })));
  await a.open({ baudRate: 115200 });
  await b.open({ baudRate: 115200 });
  const reader = a.readable.getReader();
  const writer = a.writable.getWriter();
  const first = reader.read();
  const peer = b.writable.getWriter();
  const sent = peer.write(new Uint8Array([1]));
  await first;
  const read = reader.read().then(() => ({ resolved: true }), (error) => ({ name: error.name, message: error.message }));
  await sent;
  peer.releaseLock();
  fs.writeFileSync(path.join(dir, 'ready'), '');
  const ended = path.join(dir, 'ended');
  await until(() => fs.existsSync(ended), 60000, ended);
  const outcome = await Promise.race([read, new Promise((resolve) => setTimeout(() => resolve({ pending: true }), 10000))]);
  const writable = await writer.closed.then(() => 'closed', (error) => error.name);
  reader.releaseLock();
  writer.releaseLock();
  const streams = [a.readable, a.writable];
  const closed = await a.close().then(() => 'closed', (error) => error.name);
  await b.close().catch(() => {});
  console.log(JSON.stringify({ read: outcome, writable, streams, closed }));
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
