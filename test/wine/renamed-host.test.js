'use strict';
// The DLL binds its Node-API and libuv imports to whichever executable hosts
// it: a copy of node.exe under another file name loads it the same way.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { binaryPath } = require('../support/module');

test('a copy of node.exe with another name loads the DLL and runs a request', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-host-'));
  const host = path.join(dir, 'serial-host.exe');
  fs.copyFileSync(process.execPath, host);
  const script = `
    const corvane = require(${JSON.stringify(binaryPath)});
    corvane.flush(12345, (...args) => {
      console.log(JSON.stringify({ keys: Object.keys(corvane).length, args: args.map((a) => a.message) }));
    });`;
  try {
    const out = execFileSync(host, ['-e', script], { encoding: 'utf8', timeout: 60000 });
    assert.deepEqual(JSON.parse(out), { keys: 15, args: ['Flushing connection (PurgeComm): Invalid handle'] });
  } finally {
    // A file, then its folder: Bun inside Wine fails a recursive rmSync with EFAULT.
    fs.rmSync(host, { force: true });
    fs.rmdirSync(dir);
  }
});
