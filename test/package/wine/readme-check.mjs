// Run by package.test.js inside Wine, where the packed package is installed: the README's
// ECMAScript-module example, as printed, run on one end of a null-modem pair against a peer that
// answers "AT\r" with "OK\r\n". Arguments: the example's port, the peer's port.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import serial from 'corvane/promises';

const [examplePort, peerPort] = process.argv.slice(2);
const readme = fs.readFileSync('node_modules/corvane/README.md', 'utf8');
const example = readme.match(/<!-- promise-example -->\n```js\n([^]*?)```\n<!-- end promise-example -->/)[1];
assert.match(example, /'COM3'/);
fs.writeFileSync('at.mjs', example.replace("'COM3'", JSON.stringify(examplePort)));

const peer = await serial.open(peerPort, { baudRate: 115200, dataBits: 8 });
try {
  const child = spawn(process.execPath, ['at.mjs'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  child.stderr.on('data', (chunk) => { output += chunk; });
  const exited = new Promise((resolve) => child.once('exit', resolve));

  const buffer = Buffer.alloc(16);
  let got = 0;
  while (got < 3) got += await serial.read(peer, buffer, got, 3 - got);
  assert.equal(buffer.toString('latin1', 0, got), 'AT\r');
  await serial.write(peer, Buffer.from('OK\r\n'));

  assert.equal(await exited, 0, output);
  // The example prints what its one read took: the reply, or the first part of it.
  const printed = output.replace(/\n$/, '');
  assert.ok(printed.length > 0 && 'OK\r\n'.startsWith(printed), JSON.stringify(output));
} finally {
  await serial.close(peer);
}
console.log('ok');
