'use strict';
// The program of the Linux transfer benchmark for an add-on of corvane's contract (a build of
// corvane, or the floor, floor.c) and for the layers that users hold over it: the same transfers
// as the plain C program (plain.c), on both ends of one pseudo-terminal pair, through the
// functions (each call wrapped in a Promise as a program on corvane's callbacks would), the Port
// or the Web Serial API. Prints one JSON line per figure, in the order asked for.
//
//   node layer_peer.js LAYER MODULE PATH_A PATH_B FIGURE...
//   node layer_peer.js shared MODULE PATH_A PATH_B ... (a pair for each of SHARED) FIGURE...
//     LAYER   functions, port-exactly (readExactly and awaited writes), port-data ('data'
//             listeners and awaited writes), web (readers and writers, bufferSize 255 by
//             default), web:SIZE (the same with bufferSize SIZE)
//     shared  the layers of SHARED in one process, each on a pair of its own and all open at
//             once, measured in turn; each line then names its layer
//     FIGURE  throughput:BYTES  roundtrip:TRIPS  smallwrites:COUNT:SIZE, or zero: callgrind
//             counts from there on (callgrind_zero.c)
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..');

function pattern(length) {
  const bytes = Buffer.allocUnsafe(length);
  for (let i = 0; i < length; i++) bytes[i] = (i * 7 + (i >>> 8)) & 0xff;
  return bytes;
}

const now = () => process.hrtime.bigint();
const seconds = (start) => Number(now() - start) / 1e9;

const SHARED = ['functions', 'port-exactly', 'port-data', 'web'];

// Each layer: open(pathA, pathB) -> ends; then trip(ends, one), write(ends, data) (awaited) and
// receive(ends, length) (the bytes B got) with the layer's own calls; close(ends).
const PORT_OPTIONS = { baudRate: 115200 };

function functionsLayer(addon) {
  const call = (fn) => new Promise((resolve, reject) => fn((error, result) => (error ? reject(error) : resolve(result))));
  // corvane sets raw mode with VMIN=1 at open, as the floor does.
  const open = (p) => call((cb) => addon.open(p, { baudRate: 115200, dataBits: 8 }, cb));
  const one = Buffer.alloc(1);
  const echoA = Buffer.alloc(1);
  const echoB = Buffer.alloc(1);
  return {
    open: async (pathA, pathB) => ({ a: await open(pathA), b: await open(pathB) }),
    // A reads while it writes one byte; B, an echo peer, reads it and writes it back.
    trip: ({ a, b }, byte) => call((done) => {
      one[0] = byte[0];
      addon.read(a, echoA, 0, 1, (error) => done(error));
      addon.write(a, one, (error) => { if (error) done(error); });
      addon.read(b, echoB, 0, 1, (error) => {
        if (error) return done(error);
        return addon.write(b, echoB, (error) => { if (error) done(error); });
      });
    }),
    write: ({ a }, data) => call((cb) => addon.write(a, data, cb)),
    // Each read started from the callback of the one before, as a program that streams from a
    // port would.
    receive: ({ b }, length) => new Promise((resolve, reject) => {
      const sink = Buffer.alloc(length);
      let filled = 0;
      const next = () => addon.read(b, sink, filled, Math.min(65536, length - filled), (error, count) => {
        if (error) return reject(error);
        filled += count;
        return filled < length ? next() : resolve(sink);
      });
      next();
    }),
    close: ({ a, b }) => Promise.all([a, b].map((fd) => call((cb) => addon.close(fd, cb)))),
  };
}

function portLayer(binding, flowing) {
  const { Port } = require(path.join(ROOT, 'lib', 'api.js')).createApi(binding);
  const write = (port, data) => new Promise((resolve, reject) => port.write(data, (error) => (error ? reject(error) : resolve())));
  // 'data': the bytes of each end go to whoever waits for them.
  const sink = (port) => {
    const state = { wanted: 0, got: [], length: 0, done: null };
    port.on('data', (chunk) => {
      state.got.push(chunk);
      state.length += chunk.length;
      if (state.done && state.length >= state.wanted) {
        const done = state.done;
        state.done = null;
        const bytes = state.got.length === 1 ? state.got[0] : Buffer.concat(state.got);
        state.got = [];
        state.length = 0;
        done(bytes);
      }
    });
    return (length) => new Promise((resolve) => {
      state.wanted = length;
      state.done = resolve;
    });
  };
  return {
    async open(pathA, pathB) {
      const a = await Port.open(pathA, PORT_OPTIONS);
      const b = await Port.open(pathB, PORT_OPTIONS);
      if (!flowing) return { a, b, receive: (length) => b.readExactly(length) };
      const fromA = sink(b);
      const fromB = sink(a);
      return { a, b, receive: fromA, answer: fromB };
    },
    // A writes one byte, B reads it and writes it back, A reads it.
    trip(ends, one) {
      const { a, b } = ends;
      if (!flowing) {
        const back = a.readExactly(1);
        b.readExactly(1).then((echo) => b.write(echo));
        a.write(one);
        return back;
      }
      const back = ends.answer(1);
      ends.receive(1).then((echo) => b.write(echo));
      a.write(one);
      return back;
    },
    write: (ends, data) => write(ends.a, data),
    receive: (ends, length) => ends.receive(length),
    close: (ends) => Promise.all([ends.a.close(), ends.b.close()]),
  };
}

function webLayer(binding, bufferSize) {
  const { createWebApi } = require(path.join(ROOT, 'lib', 'web', 'api.js'));
  const { serial } = createWebApi(binding);
  const options = { baudRate: 115200, ...(bufferSize ? { bufferSize } : {}) };
  // Reads until `length` bytes have come.
  const readLength = async (reader, length) => {
    const chunks = [];
    let total = 0;
    while (total < length) {
      const { value } = await reader.read();
      chunks.push(value);
      total += value.length;
    }
    return chunks;
  };
  return {
    async open(pathA, pathB) {
      const [a, b] = await Promise.all([pathA, pathB].map((p) => serial.requestPort({ path: p })));
      await a.open(options);
      await b.open(options);
      return {
        ports: [a, b],
        readerA: a.readable.getReader(), writerA: a.writable.getWriter(),
        readerB: b.readable.getReader(), writerB: b.writable.getWriter(),
      };
    },
    trip(ends, one) {
      const back = ends.readerA.read();
      ends.readerB.read().then(({ value }) => ends.writerB.write(value));
      ends.writerA.write(one);
      return back;
    },
    write: (ends, data) => ends.writerA.write(data),
    receive: (ends, length) => readLength(ends.readerB, length),
    async close(ends) {
      for (const held of [ends.readerA, ends.readerB, ends.writerA, ends.writerB]) held.releaseLock();
      await Promise.all(ends.ports.map((port) => port.close()));
    },
  };
}

async function throughput(layer, ends, length) {
  const data = pattern(length);
  const start = now();
  const [, received] = await Promise.all([layer.write(ends, data), layer.receive(ends, length)]);
  const took = seconds(start);
  const bytes = Buffer.isBuffer(received) ? received : Buffer.concat(received);
  if (!bytes.equals(data)) throw new Error('bytes changed on the way');
  return { figure: 'throughput', bytes: length, seconds: took };
}

async function roundTrips(layer, ends, trips) {
  const times = [];
  const one = Buffer.from([0x5a]);
  for (let i = 0; i < trips; i++) {
    const start = now();
    await layer.trip(ends, one);
    times.push(seconds(start));
  }
  times.sort((x, y) => x - y);
  return { figure: 'roundtrip', trips, median: times[trips >> 1], p99: times[Math.floor(trips * 0.99)] };
}

async function smallWrites(layer, ends, count, size) {
  const data = pattern(size);
  const start = now();
  const reading = layer.receive(ends, count * size);
  for (let i = 0; i < count; i++) await layer.write(ends, data);
  await reading;
  return { figure: 'smallwrites', count, seconds: seconds(start) };
}

function layerOf(name, binding) {
  if (name === 'functions') return functionsLayer(binding);
  if (name === 'port-exactly') return portLayer(binding, false);
  if (name === 'port-data') return portLayer(binding, true);
  const [kind, size] = name.split(':');
  if (kind === 'web') return webLayer(binding, size === undefined ? undefined : Number(size));
  throw new Error(`unknown layer ${name}`);
}

// The warm-up's length of each figure.
const WARM_UP = { throughput: `throughput:${1 << 20}`, roundtrip: 'roundtrip:1000', smallwrites: 'smallwrites:10000:16' };

async function runFigures(layer, ends, figures) {
  const results = [];
  for (const figure of figures) {
    const [kind, x, y] = figure.split(':');
    if (kind === 'zero') require(path.join(ROOT, 'build', 'bench', 'callgrind-zero.node')).zero();
    else if (kind === 'throughput') results.push(await throughput(layer, ends, Number(x)));
    else if (kind === 'roundtrip') results.push(await roundTrips(layer, ends, Number(x)));
    else if (kind === 'smallwrites') results.push(await smallWrites(layer, ends, Number(x), Number(y)));
    else throw new Error(`unknown figure ${figure}`);
  }
  return results;
}

async function main(argv) {
  const [name, binary, ...rest] = argv;
  const binding = require(binary);
  const names = name === 'shared' ? SHARED : [name];
  const links = rest.slice(0, 2 * names.length);
  const figures = rest.slice(2 * names.length);
  const opened = [];
  for (const [i, each] of names.entries()) {
    const layer = layerOf(each, binding);
    opened.push({ each, layer, ends: await layer.open(links[2 * i], links[2 * i + 1]) });
  }
  for (const { each, layer, ends } of opened) {
    // Unreported, as the other programs do: each figure (three bulk transfers, whose reads a layer
    // compiles first), then the figures asked for in their order, so that no figure pays for
    // compiling its path, nor for code that the figure before it sent back to be compiled again
    // (a bulk write takes branches that small writes do not, and V8 compiles again what took them).
    const warmUp = ['roundtrip', 'smallwrites', 'throughput', 'throughput', 'throughput', ...figures.filter((f) => f !== 'zero')];
    await runFigures(layer, ends, warmUp.map((figure) => WARM_UP[figure.split(':')[0]] ?? figure));
    for (const result of await runFigures(layer, ends, figures)) {
      console.log(JSON.stringify(name === 'shared' ? { layer: each, ...result } : result));
    }
  }
  for (const { layer, ends } of opened) await layer.close(ends);
}

if (require.main === module) {
  main(process.argv.slice(2)).catch((error) => {
    console.error(error.stack || error.message);
    process.exit(1);
  });
}

module.exports = { SHARED, layerOf, roundTrips, main };
