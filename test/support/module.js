// The corvane binary under test: the Windows DLL inside Wine; natively the
// build on the simulated Windows platform (CORVANE_SIM_BUILD picks the
// build dir), or with CORVANE_SYSTEM=linux the Linux module
// (CORVANE_LINUX_BUILD picks its build dir).
'use strict';
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const onWindows = process.platform === 'win32';
const onLinux = !onWindows && process.env.CORVANE_SYSTEM === 'linux';
// The Windows module on the simulated platform (the sim builds), which test/support/sim.js drives.
const onSimulated = !onWindows && !onLinux;
let buildDir;
if (onWindows) {
  buildDir = path.join(root, 'build', 'win32');
} else if (onLinux) {
  buildDir = path.resolve(root, process.env.CORVANE_LINUX_BUILD || path.join('build', 'linux'));
} else {
  buildDir = path.resolve(root, process.env.CORVANE_SIM_BUILD || path.join('build', 'sim'));
}

module.exports = {
  onWindows,
  onLinux,
  onSimulated,
  binaryPath: path.join(buildDir, 'corvane.node'),
  corvane: require(path.join(buildDir, 'corvane.node')),
};
