'use strict';
// The Port on each pair that test/support/port-pairs.js gives: the real null-modem pair of the
// binary under test and the in-memory pair run the same tests.
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const readline = require('node:readline');
const { Readable, Writable } = require('node:stream');
const { pipeline } = require('node:stream/promises');
const { describe, test } = require('node:test');
const { portPairKinds } = require('../support/port-pairs');

const FAST = { baudRate: 115200 };

// Pipes the port into a Writable that collects what arrives until `length` bytes are there.
function collect(port, length) {
  const chunks = [];
  let total = 0;
  return new Promise((resolve, reject) => {
    port.on('error', reject);
    port.pipe(new Writable({
      write(chunk, encoding, callback) {
        chunks.push(chunk);
        total += chunk.length;
        if (total >= length) resolve(Buffer.concat(chunks));
        callback();
      },
    }));
  });
}

async function withPair(kind, body, options = FAST, names) {
  const [a, b] = await kind.open(options, names);
  try {
    await body(a, b);
  } finally {
    await Promise.all([a.close(), b.close()]);
  }
}

// Resolves with the rejection of `promise`, and with how long it took; fails if it resolves.
async function rejectionOf(promise) {
  const started = Date.now();
  try {
    await promise;
  } catch (error) {
    return { error, ms: Date.now() - started };
  }
  throw new assert.AssertionError({ message: 'the Promise resolved' });
}

for (const kind of portPairKinds()) {
  describe(`Port on the ${kind.name}`, () => {
    test('16 MiB sent with pipeline into one Port and piped out of the other arrive byte-exact', { timeout: 180000 }, () => withPair(kind, async (a, b) => {
      const data = crypto.randomBytes(16 << 20);
      const received = collect(b, data.length);
      // In pieces, so that the writes queue behind each other.
      const pieces = [];
      for (let at = 0; at < data.length; at += 100000) pieces.push(data.subarray(at, at + 100000));
      await pipeline(Readable.from(pieces), a, { end: false });
      const got = await received;
      assert.equal(got.length, data.length);
      assert.ok(got.equals(data), 'the bytes differ');
    }));

    test('piped into a slow Writable, the Port pauses and resumes and every byte arrives in order', { timeout: 120000 }, () => withPair(kind, async (a, b) => {
      const data = crypto.randomBytes(1 << 20);
      const chunks = [];
      let total = 0;
      let done;
      const finished = new Promise((resolve) => { done = resolve; });
      const slow = new Writable({
        highWaterMark: 1024,
        write(chunk, encoding, callback) {
          chunks.push(chunk);
          total += chunk.length;
          if (total >= data.length) done();
          setImmediate(callback);
        },
      });
      b.pipe(slow);
      a.write(data);
      await finished;
      b.unpipe(slow);
      assert.ok(Buffer.concat(chunks).equals(data), 'the bytes differ');
    }));

    test('1,000 writes started without waiting arrive in order, their callbacks in order', () => withPair(kind, async (a, b) => {
      const order = [];
      let expected = '';
      for (let i = 0; i < 1000; i++) {
        const text = `${i};`;
        expected += text;
        a.write(text, (error) => order.push(error ?? i));
      }
      const got = await b.readExactly(expected.length, { timeout: 60000 });
      assert.equal(got.toString(), expected);
      await a.drain();
      assert.deepEqual(order, [...Array(1000).keys()]);
    }));

    test('readUntil resolves with a line that comes after 50 ms', () => withPair(kind, async (a, b) => {
      const answer = setTimeout(() => a.write('OK 1\r\nrest'), 50);
      try {
        const line = await b.readUntil('\r\n', { timeout: 5000 });
        assert.equal(line.toString(), 'OK 1\r\n');
        // The bytes after the delimiter stay for the next read.
        assert.equal((await b.readExactly(4, { timeout: 5000 })).toString(), 'rest');
      } finally {
        clearTimeout(answer);
      }
    }));

    test('a timeout or an abort rejects with AbortError and loses no byte', () => withPair(kind, async (a, b) => {
      a.write('par');
      const timedOut = await rejectionOf(b.readUntil('\r\n', { timeout: 200 }));
      assert.equal(timedOut.error.name, 'AbortError');
      assert.equal(timedOut.error.code, 'ABORT_ERR');
      assert.ok(timedOut.ms >= 190, `rejected after ${timedOut.ms} ms`);

      const controller = new AbortController();
      const aborted = rejectionOf(b.readUntil('\r\n', { signal: controller.signal }));
      a.write('tial');
      setTimeout(() => controller.abort(new Error('user abort')), 50);
      const { error } = await aborted;
      assert.equal(error.name, 'AbortError');
      assert.equal(error.cause.message, 'user abort');

      const already = await rejectionOf(b.readExactly(1, { signal: AbortSignal.abort() }));
      assert.equal(already.error.name, 'AbortError');

      a.write(' line\r\n');
      assert.equal((await b.readUntil('\r\n', { timeout: 5000 })).toString(), 'partial line\r\n');
    }));

    test("Node's readline gives the lines of a Port", () => withPair(kind, async (a, b) => {
      const lines = readline.createInterface({ input: b, crlfDelay: Infinity });
      const got = [];
      const done = new Promise((resolve) => lines.on('line', (line) => {
        got.push(line);
        if (got.length === 3) resolve();
      }));
      a.write('first\r\nsecond\nthi');
      a.write('rd\r\n');
      await done;
      lines.close();
      assert.deepEqual(got, ['first', 'second', 'third']);
    }));

    test('a Promise read refuses a stream that decodes text', () => withPair(kind, async (a, b) => {
      b.setEncoding('utf8');
      await assert.rejects(b.readExactly(1, { timeout: 100 }), /setEncoding/);
    }));

    test('read resolves with up to size bytes as soon as any are there', () => withPair(kind, async (a, b) => {
      a.write('abcdef');
      const first = await b.read(4, { timeout: 5000 });
      assert.ok(first.length >= 1 && first.length <= 4, `${first.length} bytes`);
      const rest = await b.readExactly(6 - first.length, { timeout: 5000 });
      assert.equal(Buffer.concat([first, rest]).toString(), 'abcdef');
    }));

    test('concurrent Promise reads are served in call order', () => withPair(kind, async (a, b) => {
      const reads = [b.readUntil('\n', { timeout: 5000 }), b.readExactly(3, { timeout: 5000 }), b.readUntil('\n', { timeout: 5000 })];
      a.write('one\ntwothree\n');
      assert.deepEqual((await Promise.all(reads)).map(String), ['one\n', 'two', 'three\n']);
    }));

    test('readUntil past maxBytes rejects with a RangeError and keeps the bytes', () => withPair(kind, async (a, b) => {
      a.write('0123456789\n');
      const { error } = await rejectionOf(b.readUntil('\n', { maxBytes: 8, timeout: 5000 }));
      assert.ok(error instanceof RangeError, String(error));
      assert.equal((await b.readUntil('\n', { timeout: 5000 })).toString(), '0123456789\n');
    }));

    test("a Promise read refuses a stream with 'data' listeners; without them it shares the bytes with the stream", () => withPair(kind, async (a, b) => {
      const data = [];
      b.on('data', (chunk) => data.push(chunk));
      await assert.rejects(b.readUntil('\n', { timeout: 100 }), /'data' listeners/);
      b.pause();
      b.removeAllListeners('data');
      a.write('line\nafter');
      assert.equal((await b.readUntil('\n', { timeout: 5000 })).toString(), 'line\n');
      const iterated = [];
      for await (const chunk of b) {
        iterated.push(chunk);
        if (Buffer.concat(iterated).length >= 5) break;
      }
      assert.equal(Buffer.concat([...data, ...iterated]).toString(), 'after');
    }));

    test('set changes only the keys it is given', async (t) => {
      if (!kind.linesOf) {
        t.skip('the output lines cannot be seen on this pair');
        return;
      }
      await withPair(kind, async (a, b) => {
        assert.deepEqual(await kind.linesOf(a, b), { rts: true, dtr: true }, 'raised while open');
        await a.set({ dtr: false, rts: false });
        await a.set({ dtr: true });
        await a.set({ rts: true });
        assert.deepEqual(await kind.linesOf(a, b), { rts: true, dtr: true });
        // Not waited for: they still reach the device in call order.
        const sets = [a.set({ rts: false }), a.set({ dtr: false }), a.set({ rts: true })];
        await Promise.all(sets);
        assert.deepEqual(await kind.linesOf(a, b), { rts: true, dtr: false });
      });
    });

    test('update, getBaudRate and settings agree; the defaults are 9600 8N1', () => withPair(kind, async (a) => {
      assert.deepEqual(
        { ...a.settings },
        { baudRate: 9600, dataBits: 8, parity: 'none', stopBits: 1, rtscts: false, rtsMode: 'handshake',
          xon: false, xoff: false, xany: false, lock: false, dtr: true, rts: true },
      );
      assert.deepEqual(await a.getBaudRate(), { baudRate: 9600 });
      await a.update({ baudRate: 57600 });
      assert.deepEqual(await a.getBaudRate(), { baudRate: 57600 });
      assert.equal(a.settings.baudRate, 57600);
      await assert.rejects(a.update({ baudRate: 0 }), { name: 'TypeError', message: /"baudRate" must be a positive integer/ });
      await assert.rejects(a.set({ rts: 1 }), { name: 'TypeError', message: '"rts" must be true or false, not 1' });
    }, {}));

    test('flush discards what was received and not yet read', () => withPair(kind, async (a, b) => {
      a.write('stale');
      // Back into the stream's buffer, where received bytes wait for a reader.
      b.unshift(await b.readExactly(5, { timeout: 5000 }));
      assert.equal(b.readableLength, 5);
      await b.flush();
      assert.equal(b.readableLength, 0);
      a.write('fresh');
      assert.equal((await b.readExactly(5, { timeout: 5000 })).toString(), 'fresh');
      assert.equal(b.isOpen, true);
    }));

    test('close ends pending reads, and a closed Port refuses requests', async () => {
      const [a, b] = await kind.open(FAST);
      const pending = rejectionOf(b.readUntil('\n'));
      const events = [];
      b.on('close', () => events.push('close'));
      b.on('error', () => events.push('error'));
      await b.close();
      assert.equal(b.isOpen, false);
      assert.match((await pending).error.message, /is not open/);
      await b.close();
      await assert.rejects(b.get(), /is not open/);
      await assert.rejects(b.readExactly(1), /is not open/);
      assert.deepEqual(events, ['close']);
      await a.close();
    });

    test('the device taken away ends the Port: error, then close, and pending reads reject', async (t) => {
      if (!kind.unplug) {
        t.skip('this pair cannot be taken away from inside the test (see the Wine host tests)');
        return;
      }
      const names = kind.pairs[kind.pairs.length - 1];
      const [a, b] = await kind.open(FAST, names);
      try {
        const events = [];
        a.on('error', (error) => events.push(['error', error]));
        const closed = new Promise((resolve) => a.on('close', resolve)).then(() => events.push(['close']));
        const pending = rejectionOf(b.readUntil('\n'));
        const reading = rejectionOf(a.readUntil('\n'));
        kind.unplug(a);
        await closed;
        assert.deepEqual(events.map(([name]) => name), ['error', 'close']);
        assert.ok(events[0][1] instanceof Error);
        assert.equal((await reading).error, events[0][1]);
        assert.equal(a.isOpen, false);
        await a.close();
        // The other end is still open.
        assert.equal(b.isOpen, true);
        await b.close();
        assert.match((await pending).error.message, /is not open/);
      } finally {
        if (!b.destroyed) await b.close();
        kind.replug(a.path, names);
      }
    });
  });
}

describe('Port.open checks its options before it opens anything', () => {
  const { api } = require('../support/port-pairs');
  const { onWindows, onLinux } = require('../support/module');
  const [[name]] = require('../support/ports').nullModemPairs();
  const cases = [
    [{ baud: 9600 }, /^Unknown option "baud" of Port\.open: the options are baudRate, dataBits, parity, stopBits, /],
    [{ parity: 'bogus' }, /^"parity" must be one of 'none', 'even', 'odd', 'mark', 'space', not 'bogus'$/],
    [{ stopBits: 3 }, /^"stopBits" must be one of 1, 1\.5, 2, not 3$/],
    [{ dataBits: 9 }, /^"dataBits" must be one of 5, 6, 7, 8, not 9$/],
    [{ baudRate: 0 }, /^"baudRate" must be a positive integer/],
    [{ baudRate: 9600.5 }, /^"baudRate" must be a positive integer/],
    [{ baudRate: '9600' }, /^"baudRate" must be a positive integer/],
    [{ rtsMode: 'auto' }, /^"rtsMode" must be one of 'enable', 'handshake', 'toggle', not 'auto'$/],
    [{ rtscts: 'yes' }, /^"rtscts" must be true or false, not 'yes'$/],
    [null, /^The options of Port\.open must be an object, not null$/],
  ];
  for (const [options, message] of cases) {
    test(`${JSON.stringify(options)} rejects with its TypeError`, async () => {
      const sim = onWindows || onLinux ? null : require('../support/sim');
      if (sim) sim.clearCalls();
      await assert.rejects(api.Port.open(name, options), (error) => error instanceof TypeError && message.test(error.message));
      assert.throws(() => api.createPortPair(options), (error) => error instanceof TypeError && message.test(error.message));
      if (sim) assert.deepEqual(sim.callsOf('CreateFileA'), []);
    });
  }
  test('a path that is not a non-empty string rejects with its TypeError', async () => {
    for (const path of ['', 3, undefined]) await assert.rejects(api.Port.open(path), TypeError);
  });
});
