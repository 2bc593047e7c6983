'use strict';
// The watching for connect and disconnect runs while someone listens, and keeps the process alive
// then; the last listener gone (removed, set to null, or by its AbortSignal), the process exits.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { test } = require('node:test');
const { childStderrNotOwn } = require('../support/runtimes');

const support = path.join(__dirname, '..', 'support', 'serial-port-pairs.js');

// Runs the script in a child process; resolves with what it wrote on standard error, once it exited
// by itself. (Inside Wine the child's standard output must not be a pipe.)
function run(script) {
  const result = spawnSync(process.execPath, ['-e', `const { web } = require(${JSON.stringify(support)});\n${script}`],
    { timeout: 60000, stdio: ['ignore', 'ignore', 'pipe'], encoding: 'utf8' });
  assert.equal(result.error, undefined);
  assert.equal(result.signal, null, `ended by the time limit: the watching kept it alive\n${result.stderr}`);
  assert.equal(result.status, 0, result.stderr);
  return result.stderr;
}

test('a listener keeps the process alive; once the last one has gone, the process exits', { skip: childStderrNotOwn }, () => {
  // The timer keeps nothing alive: it runs only because the watching does.
  const stderr = run(`
    const listener = () => {};
    const controller = new AbortController();
    web.serial.addEventListener('connect', listener);
    web.serial.ondisconnect = () => {};
    web.serial.requestPort({ path: 'corvane-no-such-port' }).then((port) => {
      port.addEventListener('disconnect', listener, { signal: controller.signal });
      setTimeout(() => {
        web.serial.removeEventListener('connect', listener);
        web.serial.ondisconnect = null;
        process.stderr.write('removed two;');
        setTimeout(() => {
          controller.abort();
          process.stderr.write('aborted the last');
        }, 50).unref();
      }, 200).unref();
    });
  `);
  assert.equal(stderr, 'removed two;aborted the last');
});

test('without a listener nothing watches: a process that asked for the ports exits at once', { skip: childStderrNotOwn }, () => {
  const stderr = run(`
    web.serial.onconnect = () => {};
    web.serial.onconnect = null;
    web.serial.getPorts().then((ports) => process.stderr.write(String(Array.isArray(ports))));
  `);
  assert.equal(stderr, 'true');
});
