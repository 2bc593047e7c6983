// The packed tarball that the package tests install: the one that scripts/test.js packed once for
// all of its suites (CORVANE_PACKAGE_TARBALL), or, for a file run on its own, one packed here.
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { packInto } = require('../../scripts/pack');

let packedHere;

function packedTarball() {
  if (process.env.CORVANE_PACKAGE_TARBALL) return process.env.CORVANE_PACKAGE_TARBALL;
  if (!packedHere) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-pack-'));
    process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
    packedHere = packInto(dir);
  }
  return packedHere;
}

// Installs the tarball into a new empty folder, as an application does, and returns the folder.
function installPacked(tarball, dir) {
  const app = path.join(dir, 'app');
  fs.mkdirSync(app);
  execFileSync('npm', ['install', tarball, '--force', '--ignore-scripts', '--no-audit', '--no-fund'],
    { cwd: app, stdio: ['ignore', 'pipe', 'pipe'] });
  return app;
}

module.exports = { packedTarball, installPacked };
