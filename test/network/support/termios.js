// The line settings of a pty as its driver holds them (line_settings.py, by Debian's Python).
'use strict';
const path = require('node:path');
const { execFile } = require('node:child_process');
const { devicePath } = require('../../../scripts/socat-pairs');

const python = '/usr/bin/python3';

// Resolves with { baudRate, dataBits, parenb, parodd, cstopb, crtscts, ixon, ixoff } of the pty
// behind `link`. Asynchronous, so that a server in this process goes on meanwhile.
function termios(link) {
  return new Promise((resolve, reject) => {
    execFile(python, [path.join(__dirname, 'line_settings.py'), devicePath(link)], (error, stdout, stderr) => {
      if (error) reject(new Error(`line_settings.py: ${stderr || error.message}`));
      else resolve(JSON.parse(stdout));
    });
  });
}

module.exports = { termios, python };
