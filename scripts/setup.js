#!/usr/bin/env node
'use strict';
// The set-up that `npm test` and `npm run demo` do first, so that each works on a fresh Debian or
// Ubuntu machine with nothing typed before it:
//   1. the Debian packages that are missing: installed with apt-get when run as root; otherwise
//      the one command to run is printed and the set-up stops;
//   2. `npm ci --force` when node_modules is missing or does not match package-lock.json;
//   3. the builds that are asked for (each is incremental, so a built one costs little).
//
//   node scripts/setup.js [BUILD...]      BUILD: the names of scripts/build.js

const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..');

// What each package is for.
const DEBIAN_PACKAGES = {
  cmake: 'drives every build',
  'g++': 'the host builds (the simulated Windows platform, the Linux module)',
  'libgtest-dev': 'the C++ tests',
  'g++-mingw-w64-x86-64': 'the Windows DLL',
  wine: 'runs the Windows build of Node.js with the DLL',
  wine64: 'runs the Windows build of Node.js with the DLL',
  socat: 'null-modem pairs of pseudo-terminals',
  'g++-aarch64-linux-gnu': 'the Linux arm64 module',
  'g++-arm-linux-gnueabihf': 'the Linux armv7 module',
  'qemu-user-static': 'runs the arm64 and armv7 builds of Node.js with their modules',
  // The library root of qemu-arm for the armv7l Node.js, which links glibc, libatomic and the
  // C++ runtime dynamically (the arm64 one finds all it needs beside g++-aarch64-linux-gnu's).
  'libc6-armhf-cross': 'runs the armv7 build of Node.js under qemu-arm',
  'libatomic1-armhf-cross': 'runs the armv7 build of Node.js under qemu-arm',
  'libstdc++6-armhf-cross': 'runs the armv7 build of Node.js under qemu-arm',
  'util-linux': 'unshare, for the list tests over fixture trees mounted over /sys; setpriv, which ends each socat pair with the process that started it',
  // The Modbus RTU device that the README's Modbus example is tested against; pymodbus's serial
  // server needs pyserial's asyncio part, which it only recommends.
  'python3-pymodbus': 'a Modbus RTU peer',
  'python3-serial': 'a Modbus RTU peer, pyserial in the Linux benchmark, and the rfc2217 client of the network tests',
  'python3-serial-asyncio': 'a Modbus RTU peer',
  ser2net: 'the RFC 2217 and raw TCP serial device server of the network tests and benchmark',
  iproute2: 'ip, for the network namespace from which the network tests try corvane serve as a second host',
  tmux: 'the real terminal in which the tests drive corvane monitor',
};

function missingPackages() {
  return Object.keys(DEBIAN_PACKAGES).filter((name) => {
    const r = spawnSync('dpkg-query', ['-W', '-f=${Status}', name], { encoding: 'utf8' });
    return r.status !== 0 || r.stdout.trim() !== 'install ok installed';
  });
}

function installPackages() {
  const missing = missingPackages();
  if (missing.length === 0) return;
  const command = `apt-get update && apt-get install -y ${missing.join(' ')}`;
  if (process.getuid?.() !== 0) {
    console.error(`setup: these Debian packages are missing: ${missing.join(', ')}. Install them with\n`
      + `  sudo sh -c '${command}'\nthen run the command again.`);
    process.exit(1);
  }
  console.log(`setup: installing ${missing.join(' ')}`);
  const env = { ...process.env, DEBIAN_FRONTEND: 'noninteractive' };
  execFileSync('apt-get', ['update', '-q'], { stdio: 'inherit', env });
  execFileSync('apt-get', ['install', '-y', '-q', ...missing], { stdio: 'inherit', env });
}

// node_modules matches the lock when npm's own record of what it installed names the same version
// of every package.
function nodeModulesCurrent() {
  const installedFile = path.join(ROOT, 'node_modules', '.package-lock.json');
  if (!fs.existsSync(installedFile)) return false;
  const wanted = JSON.parse(fs.readFileSync(path.join(ROOT, 'package-lock.json'), 'utf8')).packages;
  const installed = JSON.parse(fs.readFileSync(installedFile, 'utf8')).packages;
  return Object.entries(wanted).every(([where, entry]) => where === ''
    || (installed[where]?.version === entry.version && fs.existsSync(path.join(ROOT, where))));
}

function installNodeModules() {
  if (nodeModulesCurrent()) return;
  console.log('setup: npm ci --force');
  // --force: the Windows builds of Node.js are devDependencies that declare os win32, which npm
  // refuses to install on Linux otherwise.
  execFileSync('npm', ['ci', '--force', '--no-audit', '--no-fund'], { cwd: ROOT, stdio: 'inherit' });
}

// The set-up is for the Linux machines that build and test; elsewhere there is nothing to do.
function setUp(builds) {
  if (process.platform !== 'linux') return;
  installPackages();
  installNodeModules();
  if (builds.length > 0) {
    execFileSync(process.execPath, [path.join(ROOT, 'scripts', 'build.js'), ...builds], { stdio: 'inherit' });
  }
}

if (require.main === module) setUp(process.argv.slice(2));

module.exports = { setUp, DEBIAN_PACKAGES };
