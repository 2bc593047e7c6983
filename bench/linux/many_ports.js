'use strict';
// The program of the Linux transfer benchmark's many-ports figure: N pseudo-terminal pairs in one
// process, each echoing round trips at the same time, through the functions or the Port.
// Prints one JSON line: the round trips made and the process's CPU time (user and system) for
// them, so that the cost of a trip can be compared from 1 pair to many.
//
//   node many_ports.js LAYER MODULE TRIPS PATH_A PATH_B ...   (LAYER: functions or port-exactly)
const { layerOf, roundTrips } = require('./layer_peer');

async function main() {
  const [name, binary, tripsText, ...links] = process.argv.slice(2);
  const trips = Number(tripsText);
  const binding = require(binary);
  const pairs = [];
  for (let i = 0; i < links.length; i += 2) {
    const layer = layerOf(name, binding);
    pairs.push({ layer, ends: await layer.open(links[i], links[i + 1]) });
  }
  // Unreported, so that no figure pays for the first use.
  await Promise.all(pairs.map(({ layer, ends }) => roundTrips(layer, ends, 100)));
  const cpu = process.cpuUsage();
  const start = process.hrtime.bigint();
  await Promise.all(pairs.map(({ layer, ends }) => roundTrips(layer, ends, trips)));
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  const { user, system } = process.cpuUsage(cpu);
  console.log(JSON.stringify({ figure: 'manyports', pairs: pairs.length, trips: trips * pairs.length, cpuSeconds: (user + system) / 1e6, seconds }));
  for (const { layer, ends } of pairs) await layer.close(ends);
}

main().catch((error) => {
  console.error(error.stack || error.message);
  process.exit(1);
});
