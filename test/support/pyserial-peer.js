'use strict';
// A device played by a pyserial script on one end of a pseudo-terminal pair: the script prints
// "ready" once it has the port open and runs until it is ended.
const { spawn, spawnSync } = require('node:child_process');

const python = '/usr/bin/python3';
const withoutPyserial = spawnSync(python, ['-c', 'import serial']).status !== 0
  && 'needs pyserial (Debian package python3-serial)';

// Starts `script` on `device`; resolves with the child once it is ready.
function startPeer(script, device) {
  const child = spawn(python, [script, device], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  return new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      output += chunk;
      if (output.includes('ready')) resolve(child);
    });
    child.stderr.on('data', (chunk) => { output += chunk; });
    child.once('exit', (code) => reject(new Error(`${script} ended (${code}) before it was ready:\n${output}`)));
  });
}

module.exports = { startPeer, withoutPyserial };
