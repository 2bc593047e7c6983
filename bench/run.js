#!/usr/bin/env node
// `npm run bench [-- [--long] [transfer|list|watch]]`: the transfer benchmark against a plain
// Win32 program inside Wine, then the list benchmark natively and inside Wine, and what one poll
// of watch() costs (a list inside Wine over 0, 10 and 100 ports); or the one named. Not part of
// `npm test`.
//
// The default form ends within about three minutes: five rounds of the transfer figures with
// 1 MiB of bulk data, and list over 125 and 250 ports. --long runs each benchmark's own, longer
// defaults (six rounds with 1 MiB and 16 MiB, list up to 1000 ports), some ten minutes or more.
'use strict';
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const util = require('node:util');

const { values, positionals } = util.parseArgs({ allowPositionals: true, options: { long: { type: 'boolean' } } });
const benches = {
  transfer: { script: 'transfer.js', quick: ['--rounds', '5', '--sizes', '1048576', '--trips', '300', '--writes', '300'] },
  'list, native': { script: 'list.js', quick: ['--sizes', '125,250', '--runs', '5'] },
  'list, Wine': { script: 'list.js', args: ['--wine'], quick: ['--sizes', '125,250', '--runs', '5'] },
  watch: { script: 'list.js', args: ['--wine', '--sizes', '0,10,100', '--subkeys', '1', '--runs', '9'], quick: [] },
};
const [name] = positionals;
const chosen = Object.entries(benches).filter(([key]) => !name || key.split(',')[0] === name);
if (chosen.length === 0 || positionals.length > 1) {
  console.error(`usage: npm run bench [-- [--long] [transfer|list|watch]]`);
  process.exit(2);
}
for (const [key, { script, args = [], quick }] of chosen) {
  console.log(`\n=== benchmark: ${key}${values.long ? ' (long form)' : ''} ===`);
  const { status } = spawnSync(process.execPath, [path.join(__dirname, script), ...args, ...(values.long ? [] : quick)],
    { stdio: 'inherit' });
  if (status !== 0) process.exit(status ?? 1);
}
