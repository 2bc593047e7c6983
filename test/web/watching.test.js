'use strict';
// What keeps a process alive: the watching for connect and disconnect, which runs while someone
// listens (the last listener gone, removed, set to null or by its AbortSignal, the process
// exits), and a read of the program that waits, not the readable's existence.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { test } = require('node:test');
const { childStderrNotOwn } = require('../support/runtimes');

const support = path.join(__dirname, '..', 'support', 'serial-port-pairs.js');

// Runs the script in a child process; resolves with what it wrote on standard error, once it exited
// by itself. (Inside Wine the child's standard output must not be a pipe.)
function run(script) {
  const result = spawnSync(process.execPath, ['-e', `const { web, webPairKinds } = require(${JSON.stringify(support)});\n${script}`],
    { timeout: 60000, stdio: ['ignore', 'ignore', 'pipe'], encoding: 'utf8' });
  assert.equal(result.error, undefined);
  assert.equal(result.signal, null, `ended by the time limit: something kept it alive\n${result.stderr}`);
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

test('a readable that has been read keeps the process alive only while a read waits', { skip: childStderrNotOwn }, () => {
  // The first port reads one chunk and lets go of its reader; the second waits for a byte that
  // an unref'd timer writes: its read alone keeps the process alive until then.
  const stderr = run(`
    (async () => {
      const kind = webPairKinds()[0];
      const [a, b] = await kind.open({ baudRate: 115200 });
      const writer = b.writable.getWriter();
      await writer.write(new Uint8Array([1]));
      const reader = a.readable.getReader();
      const { value } = await reader.read();
      reader.releaseLock();
      process.stderr.write('read ' + value.length + ';');
      const waiting = a.readable.getReader();
      setTimeout(() => writer.write(new Uint8Array([2, 3])), 200).unref();
      const next = await waiting.read();
      waiting.releaseLock();
      writer.releaseLock();
      process.stderr.write('then ' + next.value[0]);
    })();
  `);
  assert.equal(stderr, 'read 1;then 2');
});
