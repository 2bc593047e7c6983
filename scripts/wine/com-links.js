'use strict';
// The COM ports of the socat pairs (../socat-pairs.js) in a Wine prefix: pair i becomes COM(5+2i)
// and COM(6+2i), through the links <prefix>/dosdevices/comN, which point at the pair's links,
// which point at /dev/pts/N.

const fs = require('fs');
const path = require('path');

const FIRST_PORT = 5;

function portNames(index) {
  return [`COM${FIRST_PORT + 2 * index}`, `COM${FIRST_PORT + 2 * index + 1}`];
}

// Removes the COM links of earlier runs, from COM5 up: a run with more pairs leaves more of them.
function removeComLinks(prefix) {
  const dir = path.join(prefix, 'dosdevices');
  for (const name of fs.readdirSync(dir)) {
    const m = /^com(\d+)$/i.exec(name);
    if (m && Number(m[1]) >= FIRST_PORT) fs.unlinkSync(path.join(dir, name));
  }
}

// Links the COM names to the pair's links.
function linkPair(prefix, names, links) {
  names.forEach((name, k) => {
    fs.symlinkSync(links[k], path.join(prefix, 'dosdevices', name.toLowerCase()));
  });
}

module.exports = { portNames, linkPair, removeComLinks };
