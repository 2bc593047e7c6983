'use strict';
// The program of the Linux transfer benchmark for an add-on of corvane's contract (a build of
// corvane, or the floor, floor.c): the same transfers as the plain C program (plain.c), on both
// ends of one pseudo-terminal pair, each call wrapped in a Promise as a program on corvane's
// callbacks would. Prints one JSON line per figure, in the order asked for.
//
//   node addon_peer.js MODULE PATH_A PATH_B FIGURE...
//     throughput:BYTES  roundtrip:TRIPS  smallwrites:COUNT:SIZE
const [binary, pathA, pathB, ...figures] = process.argv.slice(2);
const addon = require(binary);

const call = (fn) => new Promise((resolve, reject) => fn((error, result) => (error ? reject(error) : resolve(result))));
// corvane sets raw mode with VMIN=1 at open, as the floor does.
const open = (path) => call((cb) => addon.open(path, { baudRate: 115200, dataBits: 8 }, cb));
const write = (fd, bytes) => call((cb) => addon.write(fd, bytes, cb));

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
    const next = () => addon.read(fd, buffer, filled, Math.min(65536, length - filled), (error, count) => {
      if (error) return reject(error);
      filled += count;
      return filled < length ? next() : resolve();
    });
    next();
  });
}

// One trip: A reads while it writes one byte; B, an echo peer, reads it and writes it back.
function trip(a, b, one, echoA, echoB, done) {
  addon.read(a, echoA, 0, 1, (error) => done(error));
  addon.write(a, one, (error) => { if (error) done(error); });
  addon.read(b, echoB, 0, 1, (error) => {
    if (error) return done(error);
    return addon.write(b, echoB, (error) => { if (error) done(error); });
  });
}

async function throughput(a, b, length) {
  const data = pattern(length);
  const sink = Buffer.alloc(length);
  const start = process.hrtime.bigint();
  await Promise.all([write(a, data), readExactly(b, sink, length)]);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (!sink.equals(data)) throw new Error('bytes changed on the way');
  return { figure: 'throughput', bytes: length, seconds };
}

async function roundTrips(a, b, trips) {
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
  return { figure: 'roundtrip', trips, median: times[trips >> 1], p99: times[Math.floor(trips * 0.99)] };
}

async function smallWrites(a, b, count, size) {
  const data = pattern(size);
  const sink = Buffer.alloc(count * size);
  const start = process.hrtime.bigint();
  const reading = readExactly(b, sink, count * size);
  for (let i = 0; i < count; i++) await write(a, data);
  await reading;
  return { figure: 'smallwrites', count, seconds: Number(process.hrtime.bigint() - start) / 1e9 };
}

async function main() {
  const a = await open(pathA);
  const b = await open(pathB);
  // Unreported, as the plain program does, so that no figure pays for the first use.
  await roundTrips(a, b, 200);
  for (const figure of figures) {
    const [kind, x, y] = figure.split(':');
    let result;
    if (kind === 'throughput') result = await throughput(a, b, Number(x));
    else if (kind === 'roundtrip') result = await roundTrips(a, b, Number(x));
    else if (kind === 'smallwrites') result = await smallWrites(a, b, Number(x), Number(y));
    else throw new Error(`unknown figure ${figure}`);
    console.log(JSON.stringify(result));
  }
  await call((cb) => addon.close(a, cb));
  await call((cb) => addon.close(b, cb));
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
