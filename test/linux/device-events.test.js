'use strict';
// Ports as they come and go, by the kernel's events: a real uevent on the machine's kernel (as
// root) over a sysfs fixture that changes, and inotify on folders of links.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { once } = require('node:events');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { Worker } = require('node:worker_threads');
const { onLinux, binaryPath } = require('../support/module');
const { api } = require('../support/port-class-pairs');
const { startPair } = require('../../scripts/socat-pairs');

const root = path.resolve(__dirname, '..', '..');
const skip = !onLinux && 'the Linux module';
const asRoot = skip || (process.getuid() !== 0 && 'needs root for a private mount namespace (unshare --mount) and a uevent');

test('a uevent makes watch() and waitFor look again; a by-id link that goes or comes shows without one', { skip: asRoot, timeout: 120000 }, () => {
  const sysfs = require('../fixtures/sysfs');
  const { runWithSysfsFixture } = require('../../scripts/sysfs-namespace');
  const result = runWithSysfsFixture(sysfs, [path.join(__dirname, 'fixtures', 'hotplug.js'), binaryPath,
    path.join(root, 'lib', 'api.js')], { cwd: root });
  assert.equal(result.status, 0, `${result.stdout}\n${result.stderr}`);
  const out = JSON.parse(result.stdout);
  const usb0 = sysfs.expected.find((port) => port.path === '/dev/ttyUSB0');
  assert.deepEqual(out, {
    source: 'events',
    ready: sysfs.expected.map((port) => port.path),
    removed: '/dev/ttyUSB0',
    added: '/dev/ttyUSB0',
    byPath: usb0,
    byFilter: '/dev/ttyUSB0',
    linkGone: [usb0.pnpId, null],
    linkBack: usb0.pnpId,
  });
});

// A folder of the test's own, removed when it ends.
function folder(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-links-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

test('waitFor a link that list() does not show: made later, also in folders that do not exist yet', { skip, timeout: 60000 }, async (t) => {
  const dir = folder(t);
  const pair = startPair({ dir, names: ['device', 'peer'] });
  t.after(() => pair.end());
  const pathOnly = (linkPath) => ({ ...Object.fromEntries(Object.keys(require('../fixtures/sysfs').expected[0]).map((key) => [key, undefined])), path: linkPath });

  // There already: at once.
  assert.deepEqual(await api.waitFor(pair.links[0]), pathOnly(pair.links[0]));

  // Two levels below a folder that is there, made one after the other; the link is made last.
  const deep = path.join(dir, 'by-id', 'usb-0403-6001');
  const link = path.join(deep, 'port0');
  const waited = api.waitFor(link);
  fs.mkdirSync(path.join(dir, 'by-id'));
  fs.mkdirSync(deep);
  fs.symlinkSync(pair.links[0], link);
  assert.deepEqual(await waited, pathOnly(link));

  // Its folder goes and comes back: watched from above meanwhile, then again from the new folder.
  const again = api.waitFor(path.join(deep, 'port1'));
  fs.rmSync(path.join(dir, 'by-id'), { recursive: true });
  fs.mkdirSync(deep, { recursive: true });
  fs.symlinkSync(pair.links[0], path.join(deep, 'port1'));
  assert.deepEqual(await again, pathOnly(path.join(deep, 'port1')));

  // A link that leads nowhere is not there.
  const dangling = path.join(dir, 'dangling');
  fs.symlinkSync(path.join(dir, 'nothing'), dangling);
  assert.equal((await api.waitFor(dangling, { timeout: 100 }).catch((error) => error)).name, 'AbortError');
});

test('waitFor ends with an AbortError at its timeout or signal, and then lets go of the process', { skip, timeout: 60000 }, async (t) => {
  const dir = folder(t);
  const never = path.join(dir, 'never');
  const timedOut = await api.waitFor(never, { timeout: 50 }).catch((error) => error);
  assert.deepEqual([timedOut.name, timedOut.code, timedOut.message], ['AbortError', 'ABORT_ERR', 'waitFor timed out after 50 ms']);
  const controller = new AbortController();
  const aborting = api.waitFor({ serialNumber: 'NO-SUCH-SERIAL' }, { signal: controller.signal }).catch((error) => error);
  controller.abort(new Error('the reason'));
  const aborted = await aborting;
  assert.deepEqual([aborted.name, aborted.cause.message], ['AbortError', 'the reason']);

  // While it waits it keeps the process alive; once it has ended, nothing does.
  const child = spawnSync(process.execPath, ['-e', `
    const { api } = require(${JSON.stringify(require.resolve('../support/port-class-pairs'))});
    api.waitFor(${JSON.stringify(never)}, { timeout: 200 }).catch((error) => process.stdout.write(error.name));
  `], { encoding: 'utf8', timeout: 30000, env: process.env });
  assert.deepEqual([child.status, child.signal, child.stdout], [0, null, 'AbortError'], child.stderr);
});

test('a worker that ends while it watches and waits takes its device watch with it', { skip, timeout: 60000 }, async () => {
  const worker = new Worker(`
    const { parentPort } = require('node:worker_threads');
    const { api } = require(${JSON.stringify(require.resolve('../support/port-class-pairs'))});
    const watcher = api.watch();
    api.waitFor('/nonexistent/corvane/port').catch(() => {});
    watcher.once('ready', () => parentPort.postMessage(watcher.source));
  `, { eval: true });
  const [source] = await once(worker, 'message');
  assert.equal(source, 'events');
  assert.equal(await worker.terminate(), 1);
});
