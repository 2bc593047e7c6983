#!/usr/bin/env node
// `npm run bench [-- transfer|list|watch [options]]`: the transfer benchmark against
// a plain Win32 program inside Wine, the list benchmark natively and inside
// Wine, or both in turn. Not part of `npm test`.
'use strict';
const { spawnSync } = require('node:child_process');
const path = require('node:path');

// `watch`: what one poll of watch() costs, a list over 0, 10 and 100 ports.
const benches = {
  transfer: ['transfer.js'],
  list: ['list.js', '--wine'],
  watch: ['list.js', '--wine', '--sizes', '0,10,100', '--subkeys', '1', '--runs', '9'],
};
const [name, ...options] = process.argv.slice(2);
const chosen = benches[name] ? [[...benches[name], ...options]] : Object.values(benches);
if (name && !benches[name]) {
  console.error(`unknown benchmark "${name}"; choose from ${Object.keys(benches).join(', ')}`);
  process.exit(2);
}
for (const [script, ...args] of chosen) {
  const { status } = spawnSync(process.execPath, [path.join(__dirname, script), ...args], { stdio: 'inherit' });
  if (status !== 0) process.exit(status ?? 1);
}
