'use strict';
// The package as users get it on Linux: the packed tarball installed into an empty folder and used
// from there by its name, by this Node.js or by the one that CORVANE_PACKAGE_NODE names (a suite of
// test/support/linux-nodes.js, such as the armv7 build under qemu-user): it loads its shipped
// binary, carries bytes both ways across a pseudo-terminal pair and lists a sysfs fixture's ports.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { runWithSysfsFixture } = require('../../scripts/sysfs-namespace.js');
const { LINUX_NODES } = require('../support/linux-nodes.js');
const { packedTarball, installPacked } = require('../support/packed.js');
const { startPair } = require('../../scripts/socat-pairs');
const sysfs = require('../fixtures/sysfs');

const chosen = process.env.CORVANE_PACKAGE_NODE;
if (chosen && !LINUX_NODES[chosen]) {
  throw new Error(`CORVANE_PACKAGE_NODE names no Node.js of test/support/linux-nodes.js: "${chosen}"`);
}
const node = chosen ? LINUX_NODES[chosen] : { command: [process.execPath], termios2: true };
const who = chosen ? `${chosen}'s Node.js` : 'this machine\'s node';
// Without termios2 (under qemu) only a standard rate can be set; elsewhere one that is not.
const rate = node.termios2 ? 250000 : 230400;

test(`the packed package, used by ${who}`, { timeout: 900000 }, async (t) => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-package-linux-'));
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));
  const app = installPacked(packedTarball(), work);
  fs.copyFileSync(path.join(__dirname, 'linux', 'installed-check.js'), path.join(app, 'installed-check.js'));

  await t.test('installed into an empty folder, it loads its binary, opens a pseudo-terminal pair, writes, reads and closes',
    () => {
      const { links } = startPair();
      const [command, ...args] = node.command;
      const run = spawnSync(command, [...args, 'installed-check.js', ...links, String(rate)],
        { cwd: app, encoding: 'utf8', timeout: 120000 });
      assert.deepEqual({ status: run.status, stdout: run.stdout }, { status: 0, stdout: 'ok\n' }, run.stderr);
    });

  await t.test('its `corvane list --json` shows the sysfs fixture\'s ports with all eight keys',
    { skip: process.getuid() !== 0 && 'needs root for a private mount namespace (unshare --mount), as CI runs' }, () => {
      const tool = path.join(app, 'node_modules', 'corvane', 'bin', 'corvane.js');
      const run = runWithSysfsFixture(sysfs, [tool, 'list', '--json'], { cwd: app, nodeCommand: node.command, timeoutMs: 120000 });
      assert.equal(run.status, 0, run.stderr);
      const ports = JSON.parse(run.stdout);
      const keys = ['path', 'manufacturer', 'serialNumber', 'pnpId', 'locationId', 'friendlyName', 'vendorId', 'productId'];
      for (const port of ports) assert.deepEqual(Object.keys(port), keys);
      assert.deepEqual(ports, sysfs.expected.map((port) => Object.fromEntries(keys.map((k) => [k, port[k] ?? null]))));
    });
});
