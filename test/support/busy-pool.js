// Holds every thread of this process's libuv worker pool, to show that a
// request does not run there: each thread blocks in the open of a FIFO that
// has no writer yet, until release() gives each FIFO one.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const POOL_SIZE = Number(process.env.UV_THREADPOOL_SIZE) || 4;

// The pool runs its requests in queue order, so a request queued after these
// opens waits until release() has been called.
function holdPool() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-pool-'));
  const fifos = Array.from({ length: POOL_SIZE }, (_, i) => path.join(dir, `held-${i}`));
  execFileSync('mkfifo', fifos);
  const opened = fifos.map((fifo) => new Promise((resolve, reject) => {
    fs.open(fifo, 'r', (error, fd) => (error ? reject(error) : resolve(fd)));
  }));
  return async function release() {
    // Opened for reading and writing, a FIFO never blocks, and the blocked reader goes on.
    const writers = fifos.map((fifo) => fs.openSync(fifo, 'r+'));
    for (const fd of await Promise.all(opened)) fs.closeSync(fd);
    for (const fd of writers) fs.closeSync(fd);
    fs.rmSync(dir, { recursive: true, force: true });
  };
}

module.exports = { holdPool };
