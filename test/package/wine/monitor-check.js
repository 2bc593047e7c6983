'use strict';
// Run by node.exe inside Wine from the folder that the packed tarball was installed into: starts
// the installed `corvane monitor` on one end of a null-modem pair and talks to it from the other
// end, after its help and usage error have shown a Windows port. Arguments: the monitor's port,
// the other port. Exits 0 after printing "ok".
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const path = require('node:path');
const serial = require('corvane/promises');
// Copied beside this file into the installed package's folder, as this file is.
const { until } = require('./waiting');

const [monitorPort, peerPort] = process.argv.slice(2);
const tool = path.join(__dirname, 'node_modules', 'corvane', 'bin', 'corvane.js');


async function readExactly(fd, length) {
  const buffer = Buffer.alloc(length);
  let got = 0;
  while (got < length) got += await serial.read(fd, buffer, got, length - got);
  return buffer;
}

// The examples of the tool's help and usage error are ports of the system it runs on.
function checkExamples() {
  const help = spawnSync(process.execPath, [tool, 'monitor', '--help'], { encoding: 'utf8' });
  assert.equal(help.status, 0, help.stderr);
  assert.match(help.stdout, /\(such as COM3\)/);
  assert.doesNotMatch(help.stdout, /\/dev\//);
  const missing = spawnSync(process.execPath, [tool, 'monitor'], { encoding: 'utf8' });
  assert.equal(missing.status, 2);
  assert.equal(missing.stderr, 'corvane monitor: the port is missing, as in: corvane monitor COM3 (see corvane monitor --help)\n');
}

async function main() {
  checkExamples();
  const peer = await serial.open(peerPort, { baudRate: 57600, dataBits: 8 });
  const child = spawn(process.execPath, [tool, 'monitor', monitorPort, '--baud', '57600'], { stdio: 'pipe' });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  let stdout = Buffer.alloc(0);
  let stderr = '';
  child.stdout.on('data', (chunk) => { stdout = Buffer.concat([stdout, chunk]); });
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  try {
    await until(() => stderr.includes('\n'), 15000, 'the monitor to open its port');
    assert.equal(stderr, `corvane: ${monitorPort} open (57600 baud, 8N1); end of input or Ctrl-C closes it\n`);

    // Every byte value, from the port to standard output, unchanged.
    const toStdout = Buffer.from(Array.from({ length: 256 }, (_, i) => i));
    await serial.write(peer, toStdout);
    await until(() => stdout.length >= toStdout.length, 15000, 'the bytes on the monitor\'s standard output');
    assert.deepEqual(stdout, toStdout);

    // And from standard input to the port, in two chunks.
    const typed = Buffer.concat([Buffer.from('typed into the monitor\r\n'), Buffer.from(toStdout).reverse()]);
    const arrived = readExactly(peer, typed.length);
    child.stdin.write(typed.subarray(0, 10));
    child.stdin.write(typed.subarray(10));
    assert.deepEqual(await arrived, typed);

    // The end of input ends the monitor, which closes its port.
    child.stdin.end();
    assert.deepEqual(await exited, { code: 0, signal: null });
    assert.equal(stderr, `corvane: ${monitorPort} open (57600 baud, 8N1); end of input or Ctrl-C closes it\n`);
  } finally {
    child.kill();
    await serial.close(peer);
  }
  console.log('ok');
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
