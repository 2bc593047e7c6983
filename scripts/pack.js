'use strict';
// Packs the package as a release is packed (`npm pack`, whose prepack builds the shipped binaries
// and strips them into prebuilds/) into a folder, and returns the tarball's path. It writes
// prebuilds/ and the build folders, so a test run packs once for all of its suites.
const { execFileSync } = require('node:child_process');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..');

function packInto(dir) {
  const report = execFileSync('npm', ['pack', '--json', '--pack-destination', dir],
    { cwd: ROOT, encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] });
  // The prepack script's own output comes first; the JSON report starts on a line of its own.
  const [packed] = JSON.parse(report.slice(report.search(/^\[/m)));
  return path.join(dir, packed.filename);
}

module.exports = { packInto };
