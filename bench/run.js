#!/usr/bin/env node
// `npm run bench [-- [--long] [transfer|wine-transfer|list|watch|network]]`, not part of `npm test`:
//   transfer       on Linux natively, corvane against a plain C program and pyserial on one
//                  pseudo-terminal pair (bench/linux/transfer.js); elsewhere as wine-transfer
//   wine-transfer  inside Wine, corvane against a plain Win32 program (bench/transfer.js)
//   list           list natively on the simulated platform and inside Wine (bench/list.js)
//   watch          what one poll of watch() costs: a list inside Wine over 0, 10 and 100 ports
//   network        on Linux, remote ports through ser2net to an echoing device: corvane's
//                  rfc2217:// and tcp:// against pyserial and a plain socket (bench/network/transfer.js)
// With no name, each of them in turn.
//
// The default form ends within about three minutes: few rounds, 1 MiB of bulk data, list over 125
// and 250 ports. --long runs each benchmark's own, longer defaults (more rounds, 16 MiB too, list
// up to 1000 ports), some ten minutes or more.
'use strict';
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const util = require('node:util');

const { values, positionals } = util.parseArgs({ allowPositionals: true, options: { long: { type: 'boolean' } } });
const wineTransfer = { script: 'transfer.js', quick: ['--rounds', '5', '--sizes', '1048576', '--trips', '300', '--writes', '300'] };
const benches = {
  transfer: process.platform === 'linux' ? { script: 'linux/transfer.js', quick: ['--rounds', '3'] } : wineTransfer,
  'wine-transfer': wineTransfer,
  'list, native': { script: 'list.js', quick: ['--sizes', '125,250', '--runs', '5'] },
  'list, Wine': { script: 'list.js', args: ['--wine'], quick: ['--sizes', '125,250', '--runs', '5'] },
  watch: { script: 'list.js', args: ['--wine', '--sizes', '0,10,100', '--subkeys', '1', '--runs', '9'], quick: [] },
  network: { script: 'network/transfer.js', quick: ['--rounds', '3', '--trips', '300'] },
};
// What runs on Linux only.
const LINUX_ONLY = ['transfer', 'network'];
const [name] = positionals;
// Off Linux, transfer and wine-transfer are the same benchmark: run once.
const chosen = Object.entries(benches)
  .filter(([key]) => (name ? key.split(',')[0] === name : !LINUX_ONLY.includes(key) || process.platform === 'linux'));
if (chosen.length === 0 || positionals.length > 1) {
  console.error('usage: npm run bench [-- [--long] [transfer|wine-transfer|list|watch|network]]');
  process.exit(2);
}
for (const [key, { script, args = [], quick }] of chosen) {
  console.log(`\n=== benchmark: ${key}${values.long ? ' (long form)' : ''} ===`);
  const { status } = spawnSync(process.execPath, [path.join(__dirname, script), ...args, ...(values.long ? [] : quick)],
    { stdio: 'inherit' });
  if (status !== 0) process.exit(status ?? 1);
}
