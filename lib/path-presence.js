'use strict';
// Whether a port that `list` does not show is there: where ports are files (not on Windows,
// whose ports are names), an absolute path is there while it leads to a file, through any links
// (a link that leads nowhere yet, or no more, is not there).
const fs = require('node:fs');
const path = require('node:path');

const isFile = (target) => process.platform !== 'win32' && path.isAbsolute(target);

// Resolves with the file the target leads to, or null while it leads nowhere.
async function resolvedPath(target) {
  try {
    return await fs.promises.realpath(target);
  } catch {
    return null;
  }
}

module.exports = { isFile, resolvedPath };
