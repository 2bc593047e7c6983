#!/usr/bin/env node
// `npm run bench [-- [--long] [--module LABEL=PATH]... [--dll LABEL=PATH]... [--runtime NAME]... [NAME]]`,
// not part of `npm test`; NAME one of:
//   transfer       both systems: on Linux natively, corvane against a plain C program, a minimal
//                  add-on of the same contract and pyserial on one pseudo-terminal pair
//                  (bench/linux/transfer.js), then inside Wine, the Windows DLL against a plain
//                  Win32 program (bench/windows/transfer.js)
//   wine-transfer  the Wine half of transfer alone
//   list           list natively on the simulated platform and inside Wine (bench/list.js)
//   watch          what one poll of watch() costs: a list inside Wine over 0, 10 and 100 ports
//   network        on Linux, remote ports through ser2net to an echoing device: corvane's
//                  rfc2217:// and tcp:// against pyserial and a plain socket (bench/network/transfer.js)
//   events         on Linux, as root: from a uevent or a link appearing to watch()'s event and to
//                  waitFor resolving, and the CPU of an idle watcher, against the 1 s poll
//                  (bench/events.js)
// With no name, each of them in turn (network only on Linux, events only there as root). --module
// and --dll go to the transfer benchmarks: each names a build of the Linux module or of the DLL to
// measure in the same rounds (say today's and one built from another commit), in place of the
// current build.
// --runtime (bun, deno, or both: bun,deno) goes to the Linux transfer benchmark: its add-ons and
// the Port and Web Serial over them run under each runtime named too, in the same rounds.
//
// The default form ends within a few minutes: 15 rounds of short runs, 1 MiB of bulk data, list
// over 125 and 250 ports. --long runs each benchmark's own, longer defaults (more rounds and
// trips, 16 MiB too, list up to 1000 ports), some twenty minutes or more.
'use strict';
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const util = require('node:util');

const { values, positionals } = util.parseArgs({
  allowPositionals: true,
  options: {
    long: { type: 'boolean' },
    // Builds to set side by side in the same rounds: LABEL=PATH of a Linux module, of a DLL.
    module: { type: 'string', multiple: true, default: [] },
    dll: { type: 'string', multiple: true, default: [] },
    // Runtimes (bun, deno) that the Linux transfer benchmark runs its programs under too.
    runtime: { type: 'string', multiple: true, default: [] },
  },
});
const builds = (option) => values[option].flatMap((text) => [`--${option}`, text]);
const wineTransfer = {
  script: 'windows/transfer.js', args: builds('dll'), quick: ['--rounds', '15', '--sizes', '262144', '--trips', '100', '--writes', '100'],
};
const benches = {
  'transfer, Linux': {
    script: 'linux/transfer.js',
    args: [...builds('module'), ...builds('runtime')],
    // A thousand trips, so that a p99 is the tenth-worst trip, not the third; ten thousand writes,
    // some 50 ms, so that a figure is the program's rate and not where the other work on its CPU
    // happened to fall.
    quick: ['--rounds', '15', '--trips', '1000', '--writes', '10000', '--sizes', '1048576', '--count-trips', '1000,5000',
      '--count-writes', '1000,3000'],
  },
  'transfer, Wine': wineTransfer,
  'wine-transfer': wineTransfer,
  'list, simulated': { script: 'list.js', quick: ['--sizes', '125,250', '--runs', '5'] },
  'list, Wine': { script: 'list.js', args: ['--wine'], quick: ['--sizes', '125,250', '--runs', '5'] },
  watch: { script: 'list.js', args: ['--wine', '--sizes', '0,10,100', '--subkeys', '1', '--runs', '9'], quick: [] },
  // ser2net and pyserial are Debian's: Linux only.
  network: { script: 'network/transfer.js', quick: ['--rounds', '3', '--trips', '300'], linuxOnly: true },
  events: { script: 'events.js', quick: ['--trips', '20', '--idle', '20'], linuxOnly: true, asRoot: true },
};
const [name] = positionals;
// wine-transfer is the second half of transfer: by name only.
const chosen = Object.entries(benches)
  .filter(([key, { linuxOnly, asRoot }]) => (name ? key.split(',')[0] === name
    : key !== 'wine-transfer' && (!linuxOnly || process.platform === 'linux') && (!asRoot || process.getuid() === 0)));
if (chosen.length === 0 || positionals.length > 1) {
  console.error('usage: npm run bench [-- [--long] [--module LABEL=PATH]... [--dll LABEL=PATH]... [--runtime NAME]... '
    + '[transfer|wine-transfer|list|watch|network|events]]');
  process.exit(2);
}
for (const [key, { script, args = [], quick }] of chosen) {
  console.log(`\n=== benchmark: ${key}${values.long ? ' (long form)' : ''} ===`);
  const { status } = spawnSync(process.execPath, [path.join(__dirname, script), ...args, ...(values.long ? [] : quick)],
    { stdio: 'inherit' });
  if (status !== 0) process.exit(status ?? 1);
}
