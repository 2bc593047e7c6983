'use strict';
// Run by bench/events.js: the time from a link appearing in a folder to waitFor's resolving, for
// TRIPS links made one after another in FOLDER (a pseudo-terminal's link, say, that list() does
// not show). Prints a JSON array of milliseconds.
//   node link.js BINARY FOLDER TARGET TRIPS
const fs = require('node:fs');
const path = require('node:path');
const { performance } = require('node:perf_hooks');

const [binaryPath, folder, target, trips] = [process.argv[2], process.argv[3], process.argv[4], Number(process.argv[5])];
const { createApi } = require(path.join(__dirname, '..', '..', 'lib', 'api.js'));
const api = createApi(require(binaryPath));

(async () => {
  const out = [];
  for (let i = 0; i < trips; i++) {
    const link = path.join(folder, `port${i}`);
    const waited = api.waitFor(link).then(() => performance.now());
    // Made once the wait has looked the first time and found nothing.
    await new Promise((resolve) => setTimeout(resolve, 5));
    const made = performance.now();
    fs.symlinkSync(target, link);
    out.push((await waited) - made);
  }
  console.log(JSON.stringify(out));
})();
