'use strict';
// corvane's program of the network benchmark: a Port on a remote port (rfc2217:// or tcp://)
// whose device echoes what it gets. Prints one JSON line.
//
//   node corvane_peer.js URL throughput BYTES | roundtrip TRIPS
const path = require('node:path');
const { createApi } = require(path.join(__dirname, '..', '..', 'lib', 'api.js'));

const [binary, url, figure, number] = process.argv.slice(2);
const { Port } = createApi(require(binary));

function pattern(length) {
  const bytes = Buffer.allocUnsafe(length);
  for (let i = 0; i < length; i++) bytes[i] = (i * 7 + (i >>> 8)) & 0xff;
  return bytes;
}

async function main() {
  const port = await Port.open(url);
  if (figure === 'throughput') {
    const length = Number(number);
    const data = pattern(length);
    const start = process.hrtime.bigint();
    port.write(data);
    const echoed = await port.readExactly(length, { timeout: 300000 });
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    if (!echoed.equals(data)) throw new Error('bytes changed on the way');
    console.log(JSON.stringify({ figure, bytes: length, seconds }));
  } else {
    const trips = Number(number);
    const one = Buffer.from([0x5a]);
    const times = [];
    for (let i = 0; i < trips; i++) {
      const start = process.hrtime.bigint();
      port.write(one);
      await port.read(1, { timeout: 10000 });
      times.push(Number(process.hrtime.bigint() - start) / 1e9);
    }
    times.sort((x, y) => x - y);
    console.log(JSON.stringify({ figure, trips, median: times[trips >> 1], p99: times[Math.floor(trips * 0.99)] }));
  }
  await port.close();
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
