'use strict';
// Connected pairs of pseudo-terminals made by socat, for the Wine session and the Linux suites.
// `socat pty,link=A pty,link=B` copies what is written on one terminal to the other, so the two
// ends form a null-modem cable.
//
// A pair ends with the process that started it, however that process ends: socat is started
// through `setpriv --pdeathsig KILL`, which has the kernel kill it when its parent goes
// (prctl PR_SET_PDEATHSIG, kept across the exec of socat), also when the parent crashes or is
// killed and no 'exit' handler runs. The kernel watches the thread that started socat, not the
// process: start pairs from the main thread.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');

const READY_TIMEOUT_MS = 10000;
const madeHere = [];
process.on('exit', () => { for (const dir of madeHere) fs.rmSync(dir, { recursive: true, force: true }); });
const sleep = (ms) => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);

// Whether the process has ended: the event loop waits in startPair, so nobody has reaped it yet.
function hasEnded(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) === 'Z';
  } catch {
    return true;
  }
}

// A folder of its own for a pair, removed when the process exits.
function temporaryFolder() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-pty-'));
  madeHere.push(dir);
  return dir;
}

// Starts one socat and returns, once both terminals exist (it waits for them), the pair:
//   links     the two links, <dir>/<name>, to /dev/pts/N
//   child     socat's ChildProcess, unref'd: a pair does not keep its process alive (kill it to
//             take the pair away, as a device that goes)
//   log()     what socat has said (on failure, why)
//   exitCode  undefined while socat runs, then its exit status or signal
//   end()     ends socat; resolves once it has exited. socat removes its links as it goes.
// dir defaults to a new temporary folder, names to ['a', 'b'].
function startPair({ dir = temporaryFolder(), names = ['a', 'b'] } = {}) {
  const links = names.map((name) => path.join(dir, name));
  // A file, not a pipe, so that its log can be read while this thread waits below.
  const logFile = path.join(dir, `socat-${names.join('-')}.log`);
  const logFd = fs.openSync(logFile, 'w');
  let child;
  try {
    child = spawn('setpriv', ['--pdeathsig', 'KILL', 'socat', '-d', '-d', ...links.map((link) => `pty,raw,echo=0,link=${link}`)],
      { stdio: ['ignore', 'ignore', logFd] });
  } finally {
    fs.closeSync(logFd);
  }
  const pair = {
    links,
    child,
    dir,
    exitCode: undefined,
    log: () => (fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8').slice(0, 16384) : ''),
    end: (graceMs = 3000) => endPair(pair, graceMs),
  };
  pair.exited = new Promise((resolve) => {
    child.once('error', (error) => {
      pair.exitCode = error.code === 'ENOENT' ? 'setpriv (util-linux) is not installed' : error.message;
      resolve();
    });
    child.once('exit', (code, signal) => {
      pair.exitCode = signal || code;
      resolve();
    });
  });
  if (child.pid === undefined) throw new Error('setpriv (util-linux) did not start: it starts socat');
  child.unref();
  const deadline = Date.now() + READY_TIMEOUT_MS;
  while (!links.every((link) => fs.existsSync(link))) {
    if (hasEnded(child.pid)) throw new Error(`socat ended before its terminals were ready\n${pair.log()}`);
    if (Date.now() > deadline) throw new Error(`socat made no terminals in ${READY_TIMEOUT_MS} ms\n${pair.log()}`);
    sleep(10);
  }
  return pair;
}

async function endPair(pair, graceMs) {
  if (pair.exitCode !== undefined) return;
  pair.child.ref();
  pair.child.kill('SIGTERM');
  const timer = setTimeout(() => pair.child.kill('SIGKILL'), graceMs);
  await pair.exited;
  clearTimeout(timer);
}

// The device path behind a link, as /dev/pts/N.
const devicePath = (link) => fs.realpathSync(link);

module.exports = { startPair, devicePath };
