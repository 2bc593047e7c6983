'use strict';
// A reference of the network benchmark: Node's own TCP socket with TCP_NODELAY on a server's raw
// port, with nothing of corvane, to tell what Node itself costs from what corvane adds. Prints
// one JSON line.
//
//   node node_socket.js HOST PORT throughput BYTES | roundtrip TRIPS
const net = require('node:net');

const [host, port, figure, number] = process.argv.slice(2);

function pattern(length) {
  const bytes = Buffer.allocUnsafe(length);
  for (let i = 0; i < length; i++) bytes[i] = (i * 7 + (i >>> 8)) & 0xff;
  return bytes;
}

const socket = net.connect({ host, port: Number(port), noDelay: true }, async () => {
  const count = Number(number);
  if (figure === 'throughput') {
    const data = pattern(count);
    const chunks = [];
    let received = 0;
    const start = process.hrtime.bigint();
    await new Promise((resolve) => {
      socket.on('data', (chunk) => {
        chunks.push(chunk);
        received += chunk.length;
        if (received >= count) resolve();
      });
      socket.write(data);
    });
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    if (!Buffer.concat(chunks).equals(data)) throw new Error('bytes changed on the way');
    console.log(JSON.stringify({ figure, bytes: count, seconds }));
  } else {
    const one = Buffer.from([0x5a]);
    const times = [];
    for (let i = 0; i < count; i++) {
      const start = process.hrtime.bigint();
      socket.write(one);
      await new Promise((resolve) => socket.once('data', resolve));
      times.push(Number(process.hrtime.bigint() - start) / 1e9);
    }
    times.sort((x, y) => x - y);
    console.log(JSON.stringify({ figure, trips: count, median: times[count >> 1], p99: times[Math.floor(count * 0.99)] }));
  }
  socket.destroy();
});
