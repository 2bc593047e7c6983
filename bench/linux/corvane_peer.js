'use strict';
// The corvane program of the Linux transfer benchmark: the same transfers as the plain C program
// (plain.c), on both ends of one pseudo-terminal pair, with corvane's callbacks. Prints one JSON
// line per figure.
//
//   node corvane_peer.js BINARY PATH_A PATH_B throughput BYTES | roundtrip TRIPS | smallwrites COUNT SIZE
const [binary, pathA, pathB, figure, ...numbers] = process.argv.slice(2);
const corvane = require(binary);

const call = (fn) => new Promise((resolve, reject) => fn((error, result) => (error ? reject(error) : resolve(result))));
const open = (path) => call((cb) => corvane.open(path, { baudRate: 115200, dataBits: 8 }, cb));
const write = (fd, bytes) => call((cb) => corvane.write(fd, bytes, cb));

function pattern(length) {
  const bytes = Buffer.allocUnsafe(length);
  for (let i = 0; i < length; i++) bytes[i] = (i * 7 + (i >>> 8)) & 0xff;
  return bytes;
}

// Reads until length bytes have come, each read started from the callback of the one before, as
// a program that streams from a port would.
function readExactly(fd, buffer, length) {
  return new Promise((resolve, reject) => {
    let filled = 0;
    const next = () => corvane.read(fd, buffer, filled, Math.min(65536, length - filled), (error, count) => {
      if (error) return reject(error);
      filled += count;
      return filled < length ? next() : resolve();
    });
    next();
  });
}

// One trip: A reads while it writes one byte; B, an echo peer, reads it and writes it back.
function trip(a, b, one, echoA, echoB, done) {
  corvane.read(a, echoA, 0, 1, (error) => done(error));
  corvane.write(a, one, (error) => { if (error) done(error); });
  corvane.read(b, echoB, 0, 1, (error) => {
    if (error) return done(error);
    return corvane.write(b, echoB, (error) => { if (error) done(error); });
  });
}

async function main() {
  const a = await open(pathA);
  const b = await open(pathB);
  if (figure === 'throughput') {
    const length = Number(numbers[0]);
    const data = pattern(length);
    const sink = Buffer.alloc(length);
    const start = process.hrtime.bigint();
    await Promise.all([write(a, data), readExactly(b, sink, length)]);
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    if (!sink.equals(data)) throw new Error('bytes changed on the way');
    console.log(JSON.stringify({ figure, bytes: length, seconds }));
  } else if (figure === 'roundtrip') {
    const trips = Number(numbers[0]);
    const times = [];
    const one = Buffer.from([0x5a]);
    const echo = Buffer.alloc(1);
    const echoB = Buffer.alloc(1);
    for (let i = 0; i < trips; i++) {
      const start = process.hrtime.bigint();
      await call((cb) => trip(a, b, one, echo, echoB, cb));
      times.push(Number(process.hrtime.bigint() - start) / 1e9);
    }
    times.sort((x, y) => x - y);
    console.log(JSON.stringify({ figure, trips, median: times[trips >> 1], p99: times[Math.floor(trips * 0.99)] }));
  } else if (figure === 'smallwrites') {
    const [count, size] = numbers.map(Number);
    const data = pattern(size);
    const sink = Buffer.alloc(count * size);
    const start = process.hrtime.bigint();
    const reading = readExactly(b, sink, count * size);
    for (let i = 0; i < count; i++) await write(a, data);
    await reading;
    console.log(JSON.stringify({ figure, count, seconds: Number(process.hrtime.bigint() - start) / 1e9 }));
  }
  await call((cb) => corvane.close(a, cb));
  await call((cb) => corvane.close(b, cb));
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
