'use strict';
// A write whose copy cannot be allocated calls back with ENOMEM and leaves the process and the
// port working. The child lowers its own address-space limit (prlimit) to 384 MiB above what it
// uses, so that a 512 MiB copy cannot fit whatever Node.js reserves on this machine, while V8
// keeps room to grow its heap. It keeps one malloc arena: each thread that first allocates after
// the limit would otherwise reserve 64 MiB of its own (so that, on a loaded machine, V8 could
// find no room left for its next collection and abort).
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { test } = require('node:test');
const { binaryPath } = require('../support/module');
const { startPair } = require('../../scripts/socat-pairs');

const { links: [pathA, pathB] } = startPair();
// AddressSanitizer reserves terabytes of shadow memory: no address-space limit leaves it room.
const underSanitizer = /libasan/.test(process.env.LD_PRELOAD || '');

test('a write whose copy cannot be allocated calls back with ENOMEM; the port works on', {
  skip: underSanitizer && 'an address-space limit cannot be set under AddressSanitizer',
}, () => {
  const script = `
    const { execFileSync } = require('node:child_process');
    const fs = require('node:fs');
    const corvane = require(${JSON.stringify(binaryPath)});
    const outcomes = [];
    const open = (path, then) => corvane.open(path, { baudRate: 9600, dataBits: 8 }, (error, fd) => {
      if (error) throw error;
      then(fd);
    });
    open(${JSON.stringify(pathA)}, (fd) => open(${JSON.stringify(pathB)}, (peer) => {
      // More than the terminal takes at once: the rest must be copied.
      const big = Buffer.alloc(512 << 20, 0x41);
      const size = Number(/VmSize:\\s+(\\d+) kB/.exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]) * 1024;
      execFileSync('prlimit', ['--pid', String(process.pid), '--as=' + (size + (384 << 20))]);
      corvane.write(fd, big, (error) => {
        outcomes.push(error && [error.message, error.code]);
        // What the terminal took of the big write may fill it: the other end reads it all, so that
        // the next write can go out, up to that write's bytes.
        const chunk = Buffer.alloc(4096);
        let tail = '';
        const readOn = () => corvane.read(peer, chunk, 0, chunk.length, (error, count) => {
          if (error) throw error;
          tail = (tail + chunk.toString('latin1', 0, count)).slice(-5);
          if (tail !== 'after') return readOn();
          outcomes.push('after arrived');
          corvane.close(fd, (error) => {
            outcomes.push(error && error.message);
            corvane.close(peer, () => console.log(JSON.stringify(outcomes)));
          });
        });
        readOn();
        corvane.write(fd, Buffer.from('after'), (error) => outcomes.push(error && error.message));
      });
    }));`;
  const run = spawnSync(process.execPath, ['-e', script],
    { encoding: 'utf8', timeout: 60000, env: { ...process.env, MALLOC_ARENA_MAX: '1' } });
  assert.equal(run.status, 0, `the child ended with ${run.status ?? run.signal}:\n${run.stderr}`);
  assert.deepEqual(JSON.parse(run.stdout),
    [['Writing to port (write): Cannot allocate memory', 'ENOMEM'], null, 'after arrived', null]);
});
