#!/usr/bin/env node
// `npm run bench [-- transfer|wine-transfer|list [options]]`. On Linux the transfer benchmark runs
// natively: corvane against a plain C program and pyserial on one pseudo-terminal pair
// (bench/linux/transfer.js); elsewhere, or as wine-transfer, against a plain Win32 program inside
// Wine (bench/transfer.js). list is the list benchmark natively and inside Wine. With no name: the
// transfer benchmark on Linux, every benchmark elsewhere. Not part of `npm test`.
'use strict';
const { spawnSync } = require('node:child_process');
const path = require('node:path');

const onLinux = process.platform === 'linux';
const benches = {
  transfer: onLinux ? ['linux/transfer.js'] : ['transfer.js'],
  'wine-transfer': ['transfer.js'],
  list: ['list.js', '--wine'],
};
const [name, ...options] = process.argv.slice(2);
if (name && !benches[name]) {
  console.error(`unknown benchmark "${name}"; choose from ${Object.keys(benches).join(', ')}`);
  process.exit(2);
}
const defaults = onLinux ? [benches.transfer] : [benches.transfer, benches.list];
const chosen = name ? [[...benches[name], ...options]] : defaults;
for (const [script, ...args] of chosen) {
  const { status } = spawnSync(process.execPath, [path.join(__dirname, script), ...args], { stdio: 'inherit' });
  if (status !== 0) process.exit(status ?? 1);
}
