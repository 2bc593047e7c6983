// What a process holds, from /proc: its resident memory and its open descriptors.
'use strict';
const fs = require('node:fs');

// { rss, peak } of process `pid` in MiB: VmRSS and VmHWM (the most it has held).
function memory(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB$`, 'm').exec(status)[1]) / 1024;
  return { rss: field('VmRSS'), peak: field('VmHWM') };
}

// The number of open descriptors of process `pid`.
const descriptors = (pid) => fs.readdirSync(`/proc/${pid}/fd`).length;

// Resolves once predicate() holds, looked at every 20 ms; the test's own time-out bounds it.
async function until(predicate) {
  while (!predicate()) await new Promise((resolve) => setTimeout(resolve, 20));
}

module.exports = { memory, descriptors, until };
