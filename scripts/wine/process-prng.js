'use strict';
// The bcryptprimitives.dll of process-prng.c, built with mingw-w64 into build/wine-dlls/ when it
// is missing or older than its source; the Wine session puts it into the prefixes of the runtimes
// that need it (the `dlls` option of session.js).
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');

const ROOT = path.resolve(__dirname, '..', '..');
const SOURCE = path.join(__dirname, 'process-prng.c');

function processPrngDll() {
  const dll = path.join(ROOT, 'build', 'wine-dlls', 'bcryptprimitives.dll');
  if (!fs.existsSync(dll) || fs.statSync(dll).mtimeMs < fs.statSync(SOURCE).mtimeMs) {
    fs.mkdirSync(path.dirname(dll), { recursive: true });
    const def = path.join(path.dirname(dll), 'bcryptprimitives.def');
    fs.writeFileSync(def, 'LIBRARY bcryptprimitives\nEXPORTS\nProcessPrng\n');
    execFileSync('x86_64-w64-mingw32-gcc', ['-O2', '-shared', '-s', '-o', dll, SOURCE, def, '-ladvapi32'],
      { stdio: ['ignore', 'ignore', 'inherit'] });
  }
  return dll;
}

module.exports = { processPrngDll };
