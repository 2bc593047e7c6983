'use strict';
// Run by bench/events.js: one idle watcher for SECONDS, then its process's CPU time (user and
// system, microseconds) over that time, as JSON. KIND: 'events' (the device events), 'poll' (a
// list every second, as watch() did before them) or 'none' (the process alone).
//   node idle.js BINARY KIND SECONDS
const path = require('node:path');

const [binaryPath, kind, seconds] = [process.argv[2], process.argv[3], Number(process.argv[4])];
const binding = require(binaryPath);
const lib = path.join(__dirname, '..', '..', 'lib');
const { createApi } = require(path.join(lib, 'api.js'));
const { watch } = require(path.join(lib, 'watch.js'));

let watcher = null;
if (kind === 'events') watcher = createApi(binding).watch();
if (kind === 'poll') watcher = watch(binding.list, { interval: 1000 });
const start = () => {
  const before = process.cpuUsage();
  setTimeout(() => {
    const { user, system } = process.cpuUsage(before);
    watcher?.close();
    console.log(JSON.stringify({ source: watcher?.source ?? 'none', user, system }));
  }, seconds * 1000);
};
if (watcher) watcher.once('ready', start);
else start();
