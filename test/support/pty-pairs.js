// Connected pairs of pseudo-terminals for the Linux suites: one socat per
// pair copies what is written on one terminal to the other, so the two ends
// form a null-modem cable. The pairs live as long as the test process.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');

const READY_TIMEOUT_MS = 10000;
const sleep = (ms) => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);

const children = [];
process.on('exit', () => { for (const child of children) child.kill('SIGKILL'); });

// Starts one socat and returns, once both terminals exist, their links and
// the child (kill it to take the pair away, as a device that goes).
function ptyPair() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-pty-'));
  const links = [path.join(dir, 'a'), path.join(dir, 'b')];
  const child = spawn('socat', ['-d', '-d', ...links.map((link) => `pty,raw,echo=0,link=${link}`)],
    { stdio: ['ignore', 'ignore', 'pipe'] });
  children.push(child);
  let log = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => { if (log.length < 16384) log += text; });
  child.unref();
  child.stderr.unref();
  const deadline = Date.now() + READY_TIMEOUT_MS;
  while (!links.every((link) => fs.existsSync(link))) {
    if (child.exitCode !== null) throw new Error(`socat ended before its terminals were ready\n${log}`);
    if (Date.now() > deadline) throw new Error(`socat made no terminals in ${READY_TIMEOUT_MS} ms\n${log}`);
    sleep(10);
  }
  return { links, child, dir };
}

// The device paths behind the links, as /dev/pts/N.
const devicePath = (link) => fs.realpathSync(link);

module.exports = { ptyPair, devicePath };
