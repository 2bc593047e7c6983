'use strict';
// Finds and loads the corvane binary for this platform.
//
// Order: the prebuilt binary that the package ships for `${platform}-${arch}`, then a local build
// of it (build/win32 for Windows x64, build/linux for Linux on the machine's own architecture,
// build/linux-arm64 and build/linux-arm for the cross builds). The test build on the
// simulated Windows platform (build/sim) exists for the test suite only and is never loaded
// from here. On a platform without a binary, loading fails with one Error that says which
// platform this is and which ones are supported.

const fs = require('node:fs');
const path = require('node:path');

// Each supported target, its name for people, and its local build folders.
const TARGETS = {
  'win32-x64': { name: 'Windows x64', builds: ['win32'] },
  'linux-x64': { name: 'Linux x64', builds: ['linux'] },
  'linux-arm64': { name: 'Linux arm64', builds: ['linux-arm64', 'linux'] },
  // 32-bit arm: the binary is armv7-a with hard float, as the armv7l build of Node.js is.
  'linux-arm': { name: 'Linux armv7', builds: ['linux-arm', 'linux'] },
};

function binaryCandidates(target) {
  return [
    path.join(__dirname, 'prebuilds', target, 'corvane.node'),
    ...TARGETS[target].builds.map((build) => path.join(__dirname, 'build', build, 'corvane.node')),
  ];
}

function loadBinary() {
  const target = `${process.platform}-${process.arch}`;
  if (!TARGETS[target]) {
    const supported = Object.entries(TARGETS).map(([key, { name }]) => `${name} (${key})`);
    throw new Error(
      `corvane does not support ${target} (platform ${process.platform}, architecture ${process.arch}): ` +
        `it runs on ${supported.slice(0, -1).join(', ')} and ${supported[supported.length - 1]} only`,
    );
  }
  const candidates = binaryCandidates(target);
  const found = candidates.find((file) => fs.existsSync(file));
  if (!found) {
    const build = target === 'win32-x64' ? 'win32' : 'linux';
    throw new Error(
      `corvane has no binary: none of ${candidates.join(', ')} exists; ` +
        `reinstall the package, or build it with \`npm run build -- ${build}\``,
    );
  }
  // A binary that is there but does not load (damaged, wrong architecture) is reported as it is,
  // not hidden by trying the next one.
  return require(found);
}

module.exports = { loadBinary, TARGETS };
