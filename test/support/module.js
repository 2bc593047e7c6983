// The corvane binary under test: the Windows DLL inside Wine, else the native
// build on the simulated platform (CORVANE_NATIVE_BUILD picks the build dir).
'use strict';
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const onWindows = process.platform === 'win32';
const buildDir = onWindows
  ? path.join(root, 'build', 'win32')
  : path.resolve(root, process.env.CORVANE_NATIVE_BUILD || path.join('build', 'native'));

module.exports = {
  onWindows,
  binaryPath: path.join(buildDir, 'corvane.node'),
  corvane: require(path.join(buildDir, 'corvane.node')),
};
