'use strict';
// Runs a Node.js program with a fixture sysfs tree mounted over /sys and a tmpfs /dev holding its
// /dev/serial/by-id links, in a private mount namespace (as root: unshare --mount), so that the
// program reads the real paths. Nothing leaks to the machine's own /sys and /dev.
//
//   runWithSysfsFixture(fixture, nodeArgs, { cwd, nodeCommand, devices }) -> { status, stdout, stderr }
// where fixture is a module like test/fixtures/sysfs: build(dir) writes dir/sys and returns the
// by-id links (name -> target), nodeCommand the command that starts Node.js (this one by
// default; for another architecture's, an emulator and its arguments first), and devices the
// device nodes to make in the new /dev, each bound to a node of the machine's /dev (such as
// { ttyUSB0: '/dev/pts/3' }, a pseudo-terminal that then carries the bytes of the fixture's ttyUSB0).
// The machine's own /sys stays reachable at $CORVANE_HOST_SYS, so that the program can make the
// kernel send a uevent (`echo add > $CORVANE_HOST_SYS/class/tty/ttyS0/uevent`).
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const quote = (text) => `'${text.replace(/'/g, "'\\''")}'`;

function runWithSysfsFixture(fixture, nodeArgs,
  { cwd = process.cwd(), timeoutMs = 60000, nodeCommand = [process.execPath], devices = {} } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-sysfs-'));
  try {
    const links = fixture.build(dir);
    const hostDev = path.join(dir, 'host-dev');
    const hostSys = path.join(dir, 'host-sys');
    fs.mkdirSync(hostDev);
    fs.mkdirSync(hostSys);
    const script = [
      'set -e',
      `mount --bind /sys ${quote(hostSys)}`,
      `mount --bind ${quote(path.join(dir, 'sys'))} /sys`,
      // The machine's /dev stays reachable for the few nodes a program needs.
      `mount --bind /dev ${quote(hostDev)}`,
      // Nodes in mounts below /dev (/dev/pts) are kept beside it, before /dev is covered.
      ...Object.entries(devices).map(([name, node]) =>
        `touch ${quote(path.join(dir, `node-${name}`))} && mount --bind ${quote(node)} ${quote(path.join(dir, `node-${name}`))}`),
      'mount -t tmpfs tmpfs /dev',
      ...['null', 'zero', 'urandom', 'random'].map((node) =>
        `touch /dev/${node} && mount --bind ${quote(`${hostDev}/${node}`)} /dev/${node}`),
      ...Object.keys(devices).map((name) =>
        `touch ${quote(`/dev/${name}`)} && mount --bind ${quote(path.join(dir, `node-${name}`))} ${quote(`/dev/${name}`)}`),
      'mkdir -p /dev/serial/by-id',
      ...Object.entries(links).map(([name, target]) => `ln -s ${quote(target)} ${quote(`/dev/serial/by-id/${name}`)}`),
      `exec ${[...nodeCommand, ...nodeArgs].map(quote).join(' ')}`,
    ].join('\n');
    return spawnSync('unshare', ['--mount', '--propagation', 'private', 'sh', '-c', script],
      { cwd, encoding: 'utf8', timeout: timeoutMs, env: { ...process.env, CORVANE_HOST_SYS: hostSys } });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

module.exports = { runWithSysfsFixture };
