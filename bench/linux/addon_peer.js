'use strict';
// The program of the Linux transfer benchmark for an add-on of corvane's contract (a build of
// corvane, or the floor, floor.c) through its functions: layer_peer.js's `functions`.
//
//   node addon_peer.js MODULE PATH_A PATH_B FIGURE...
//     throughput:BYTES  roundtrip:TRIPS  smallwrites:COUNT:SIZE
require('./layer_peer').main(['functions', ...process.argv.slice(2)]).catch((error) => {
  console.error(error.message);
  process.exit(1);
});
