'use strict';
// The Port on each pair that test/support/port-class-pairs.js gives: the real null-modem pair of the
// binary under test and the in-memory pair run the same tests.
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const readline = require('node:readline');
const { Readable, Writable } = require('node:stream');
const { pipeline } = require('node:stream/promises');
const { describe, test } = require('node:test');
const { portPairKinds } = require('../support/port-class-pairs');
const { until } = require('../support/waiting');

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

// The Promise itself, with a handler, so that it may reject while the test awaits something else;
// awaiting it later still gives its rejection.
function handled(promise) {
  promise.catch(() => {});
  return promise;
}

// The code and message of an Error, to compare with assert.deepEqual.
const pick = (error) => (error instanceof Error ? { code: error.code, message: error.message } : error);

// Counts, until stop(), the bytes that Buffer's indexOf searches for `mark` and the bytes that
// Buffer.concat joins.
function countBufferWork(mark) {
  const { indexOf } = Buffer.prototype;
  const { concat } = Buffer;
  const work = { searched: 0, joined: 0 };
  Buffer.prototype.indexOf = function (value, byteOffset, ...rest) {
    if (value === mark) work.searched += this.length - Math.max(0, byteOffset ?? 0);
    return indexOf.call(this, value, byteOffset, ...rest);
  };
  Buffer.concat = function (...args) {
    const joined = concat.apply(this, args);
    work.joined += joined.length;
    return joined;
  };
  work.stop = () => {
    Buffer.prototype.indexOf = indexOf;
    Buffer.concat = concat;
  };
  return work;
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

    test("'drain' follows a write() that said false, also when a text or corked write comes after it", () => withPair(kind, async (a, b) => {
      const after = {
        text: () => a.write('x'),
        corked: () => {
          a.cork();
          a.write(Buffer.from('x'));
          a.uncork();
        },
      };
      for (const [name, write] of Object.entries(after)) {
        const big = Buffer.alloc(100000, 1);
        const received = b.readExactly(big.length + 1, { timeout: 60000 });
        assert.equal(a.write(big), false, name);
        write();
        const drained = new Promise((resolve) => a.once('drain', resolve));
        assert.equal((await received).length, big.length + 1, name);
        await drained;
        assert.equal(a.writableNeedDrain, false, name);
      }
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

    test('a write called right after flush goes out, after the flush, even behind other control requests', { timeout: 60000 }, () => withPair(kind, async (a, b) => {
      const written = (port, data) => new Promise((resolve) => port.write(data, (error) => resolve(error ?? null)));
      // Nobody reads yet: BEFORE, more than a pair holds, is still on its way when the flush is
      // called. The flush may drop what is left of it, never AFTER.
      const before = Buffer.alloc(1 << 20, 'B');
      for (const others of [[], [a.update({ baudRate: 57600 })]]) {
        const requests = [written(a, before), ...others, a.flush()];
        const after = written(a, 'AFTER');
        const received = b.readUntil('AFTER', { timeout: 20000, maxBytes: 2 << 20 });
        const [afterError, got] = await Promise.all([after, received, ...requests]);
        assert.equal(afterError, null);
        assert.ok(before.subarray(0, got.length - 5).equals(got.subarray(0, -5)), 'bytes that BEFORE did not hold');
      }
    }));

    test('flush discards the bytes a waiting Promise read had taken', () => withPair(kind, async (a, b) => {
      a.write('OLD..');
      b.unshift(await b.readExactly(5, { timeout: 5000 }));
      // The waiting read takes the five bytes at its call.
      const pending = handled(b.readExactly(10, { timeout: 10000 }));
      await b.flush();
      a.write('NEW!!NEW!!');
      assert.equal((await pending).toString(), 'NEW!!NEW!!');
    }));

    test('readUntil searches and joins each byte a bounded number of times, however many pieces it comes in', { timeout: 120000 }, () => withPair(kind, async (a, b) => {
      const mark = Buffer.from('\r\n.\r\n');
      // Pieces larger than the mark, and pieces of one byte, which a search that joined the mark's
      // length before each new piece would copy five times over.
      for (const [pieces, size] of [[1024, 64], [2048, 1]]) {
        const work = countBufferWork(mark);
        try {
          const line = handled(b.readUntil(mark, { maxBytes: 1 << 20, timeout: 100000 }));
          // Each piece is written once the pair has carried the one before.
          for (let i = 0; i < pieces; i++) {
            a.write(Buffer.alloc(size, 0x41 + (i % 26)));
            await new Promise(setImmediate);
          }
          a.write(mark);
          const got = await line;
          assert.equal(got.length, pieces * size + mark.length);
          assert.ok(got.subarray(-mark.length).equals(mark));
          assert.ok(work.searched <= 3 * got.length, `${work.searched} bytes searched for a line of ${got.length}`);
          assert.ok(work.joined <= 3 * got.length, `${work.joined} bytes joined for a line of ${got.length}`);
        } finally {
          work.stop();
        }
      }
    }));

    test('read with idle resolves once no byte has come for that long; its timeout bounds only the wait for the first byte', { timeout: 60000 }, () => withPair(kind, async (a, b) => {
      for (const idle of [-1, '5', Infinity]) {
        await assert.rejects(b.read(8, { idle }), {
          name: 'TypeError', message: `"idle" of read must be a number of milliseconds from 0 to 2147483647, not ${idle}`,
        });
      }
      const silent = await rejectionOf(b.read(8, { idle: 50, timeout: 100 }));
      assert.equal(silent.error.name, 'AbortError');

      // Written in two parts, the frame comes whole: the read waits for a silence.
      const frame = handled(b.read(100, { idle: 1000, timeout: 10000 }));
      a.write('fir');
      await a.drain();
      a.write('st');
      assert.equal((await frame).toString(), 'first');

      // `size` bytes end it at once.
      a.write('abcdef');
      assert.equal((await b.read(4, { idle: 100000, timeout: 10000 })).toString(), 'abcd');
      assert.equal((await b.readExactly(2, { timeout: 5000 })).toString(), 'ef');

      // Once the first byte is there the timeout no longer applies.
      a.write('x');
      b.unshift(await b.readExactly(1, { timeout: 5000 }));
      const long = b.read(100, { idle: 3000, timeout: 200 });
      const late = setTimeout(() => a.write('y'), 400);
      try {
        assert.equal((await long).toString(), 'xy');
      } finally {
        clearTimeout(late);
      }
    }));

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

    test('close ends pending reads and the readable side, and a closed Port refuses requests with ERR_PORT_CLOSED', async () => {
      const [a, b] = await kind.open(FAST);
      const pending = rejectionOf(b.readUntil('\n'));
      const events = [];
      b.on('end', () => events.push('end'));
      b.on('close', () => events.push('close'));
      b.on('error', () => events.push('error'));
      await b.close();
      assert.equal(b.isOpen, false);
      const closed = { code: 'ERR_PORT_CLOSED', message: `${b.path} is not open` };
      assert.deepEqual(pick((await pending).error), closed);
      await b.close();
      for (const request of [() => b.get(), () => b.readExactly(1), () => b.flush(), () => b.drain(), () => b.set({ rts: true })]) {
        await assert.rejects(request(), closed);
      }
      const written = await new Promise((resolve) => b.write('late', resolve));
      assert.deepEqual(pick(written), closed);
      assert.deepEqual(events, ['end', 'close']);
      await a.close();
    });

    test('close ends a for await loop and readline over the Port: both finish normally', { timeout: 30000 }, () => withPair(kind, async (a, b) => {
      a.write('abc');
      const chunks = [];
      let closing;
      for await (const chunk of b) {
        chunks.push(chunk);
        if (Buffer.concat(chunks).length >= 3) closing = b.close();
      }
      await closing;
      assert.equal(Buffer.concat(chunks).toString(), 'abc');

      const [c, d] = await kind.open(FAST, kind.pairs[1]);
      try {
        c.write('first\nsecond\n');
        const lines = [];
        // Closed from outside the loop, as a signal handler would.
        let closing;
        for await (const line of readline.createInterface({ input: d, crlfDelay: Infinity })) {
          lines.push(line);
          if (lines.length === 2) closing = new Promise((resolve) => setImmediate(resolve)).then(() => d.close());
        }
        await closing;
        assert.deepEqual(lines, ['first', 'second']);
      } finally {
        await Promise.all([c.close(), d.close()]);
      }
    }));

    test('a write that close or destroy cuts short calls back with an Error, as do the writes queued behind it and a drain', { timeout: 120000 }, async () => {
      const reason = Object.assign(new Error('given up'), { code: 'EGIVENUP' });
      for (const [how, end, expected] of [
        ['close', (port) => port.close(), { code: 'ERR_PORT_CLOSED' }],
        ['destroy', (port) => port.destroy(), { code: 'ERR_PORT_CLOSED' }],
        ['destroy(error)', (port) => port.destroy(reason), { code: 'EGIVENUP' }],
      ]) {
        const [a, b] = await kind.open(FAST);
        a.on('error', () => {});
        const closed = new Promise((resolve) => a.once('close', resolve));
        if (kind.holdOutput) kind.holdOutput(a, true);
        try {
          // Nobody reads: more than the pair can hold stays on its way.
          const big = new Promise((resolve) => a.write(Buffer.alloc(4 << 20, 0x55), resolve));
          const queued = new Promise((resolve) => a.write('queued', resolve));
          const drained = a.drain().then(() => null, (error) => error);
          end(a);
          await closed;
          for (const [what, error] of [['write', await big], ['queued write', await queued], ['drain', await drained]]) {
            assert.ok(error instanceof Error, `${how}: the ${what} ended with ${error}`);
            assert.equal(error.code, expected.code, `${how}, ${what}: ${error.message}`);
          }
        } finally {
          if (kind.holdOutput) kind.holdOutput(a, false);
          await b.close();
        }
        await kind.empty();
      }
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
        assert.equal(events[0][1].code, kind.lostCode, events[0][1].message);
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

describe('createPortPair models a device', () => {
  const { api } = require('../support/port-class-pairs');
  const data = crypto.randomBytes(1 << 20);
  const RECEIVE_BUFFER = 65536;

  test('an end holds at most 64 KiB unread; a flush there drops those, and the rest of the write comes after', async () => {
    const [a, b] = api.createPortPair();
    let written = false;
    a.write(data, () => { written = true; });
    await b.flush();
    assert.equal(written, false, 'the 1 MiB write was taken whole');
    const rest = await b.readExactly(data.length - RECEIVE_BUFFER, { timeout: 10000 });
    assert.ok(rest.equals(data.subarray(RECEIVE_BUFFER)), 'the bytes after the first 64 KiB differ');
    await a.drain();
    assert.equal(written, true);
    await Promise.all([a.close(), b.close()]);
  });

  test("a flush at the writing end drops what its writes had not handed over, and the flushed write's callback has no error", async () => {
    const [a, b] = api.createPortPair();
    const flushed = new Promise((resolve) => a.write(data, resolve));
    await a.flush();
    assert.equal(await flushed, null);
    a.write('END');
    const got = await b.readExactly(RECEIVE_BUFFER + 3, { timeout: 10000 });
    assert.ok(got.subarray(0, RECEIVE_BUFFER).equals(data.subarray(0, RECEIVE_BUFFER)));
    assert.equal(got.subarray(RECEIVE_BUFFER).toString(), 'END');
    await Promise.all([a.close(), b.close()]);
  });

  test('sendBreak goes out after the writes called before it and holds back those after; the peer reads it as a 0x00 byte', async () => {
    const [a, b] = api.createPortPair();
    const order = [];
    a.write('before', () => order.push('before'));
    const broke = handled(a.sendBreak(20).then(() => order.push('break')));
    a.write('after', () => order.push('after'));
    assert.equal((await b.readExactly(12, { timeout: 5000 })).toString('latin1'), 'before\0after');
    await broke;
    await a.drain();
    assert.deepEqual(order, ['before', 'break', 'after']);
    await a.sendBreak();
    assert.deepEqual([...await b.readExactly(1, { timeout: 5000 })], [0]);
    for (const ms of [0, 1.5, '250', null]) {
      await assert.rejects(a.sendBreak(ms), {
        name: 'TypeError', message: `"ms" of sendBreak must be an integer number of milliseconds from 1 to 2147483647, not ${ms}`,
      });
    }
    const cut = handled(a.sendBreak(60000));
    await a.close();
    await assert.rejects(cut, { code: 'ERR_PORT_CLOSED' });
    await assert.rejects(a.sendBreak(), { code: 'ERR_PORT_CLOSED' });
    await b.close();
  });

  // What the pair holds for an end shows whether its Port read it: the end takes 64 KiB, and the
  // writer's callback says when the end holds all of a write.
  test("a break's byte outlasts a short break on a paced line: the write after it comes after it", async () => {
    const [a, b] = api.createPortPair({ baudRate: 300, pace: true });
    const broke = handled(a.sendBreak(1));
    a.write('A');
    assert.deepEqual([...await b.readExactly(2, { timeout: 5000 })], [0, 0x41]);
    await broke;
    await Promise.all([a.close(), b.close()]);
  });

  test('a paused Port reads the device only while a Promise read waits, and no more once it has resolved', async () => {
    const [a, b] = api.createPortPair();
    a.pause();
    const reading = a.read(1, { timeout: 5000 });
    b.write('x');
    assert.equal((await reading).toString(), 'x');
    // A read left in flight would take these into the stream: the end holds them instead.
    await new Promise((resolve) => b.write(Buffer.alloc(100, 1), resolve));
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(a.readableLength, 0);
    let full = false;
    b.write(Buffer.alloc(RECEIVE_BUFFER), () => { full = true; });
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(full, false, 'the end holds 64 KiB: the rest of the write waits');
    assert.equal((await a.readExactly(RECEIVE_BUFFER + 100, { timeout: 5000 })).length, RECEIVE_BUFFER + 100);
    assert.equal(full, true);
    await Promise.all([a.close(), b.close()]);
  });

  test('each request takes its place at its call: update waits for the write before it; a drain behind corked writes ends with the flush after it', async () => {
    const [a, b] = api.createPortPair();
    const settled = () => new Promise((resolve) => setImmediate(resolve));
    // More than the other end holds: the write waits until b reads.
    a.write(Buffer.alloc(RECEIVE_BUFFER + 1, 0x2e));
    let updated = false;
    const updating = a.update({ baudRate: 19200 }).then(() => { updated = true; });
    await settled();
    assert.equal(updated, false, 'the update waits behind the write');
    await b.readExactly(RECEIVE_BUFFER + 1, { timeout: 5000 });
    await updating;
    assert.deepEqual(await a.getBaudRate(), { baudRate: 19200 });

    a.cork();
    a.write('held');
    const drained = handled(a.drain());
    const flushed = a.flush();
    a.uncork();
    await flushed;
    await assert.rejects(drained, { code: 'ECANCELED' });
    a.write('after');
    assert.equal((await b.readExactly(5, { timeout: 5000 })).toString(), 'after', 'the held write was dropped');
    await Promise.all([a.close(), b.close()]);
  });

  // readExactly has the device read into its own Buffer: a read that ends, or is flushed, while
  // the device read into it is in flight must leave the bytes that come for whoever is next.
  test('bytes that come into a readExactly that timed out or was flushed meanwhile are neither lost nor misplaced', async () => {
    const [a, b] = api.createPortPair();
    const settled = () => new Promise((resolve) => setImmediate(resolve));
    await assert.rejects(a.readExactly(10, { timeout: 20 }), { code: 'ABORT_ERR' });
    b.write('hello');
    assert.equal((await a.read(5, { timeout: 5000 })).toString(), 'hello');
    const pending = handled(a.readExactly(4, { timeout: 5000 }));
    await new Promise((resolve) => b.write('ab', resolve));
    await settled();
    await a.flush();
    b.write('cdef');
    assert.equal((await pending).toString(), 'cdef');
    await Promise.all([a.close(), b.close()]);
  });

  test("one end's RTS and DTR are the other's 'lines'; getQueued counts what an end holds; lineError puts an error among the bytes", async () => {
    const pair = api.createPortPair({ rts: false, dtr: false });
    const [a, b] = pair;
    const changes = [];
    a.on('lines', (lines) => changes.push(lines));
    await b.set({ rts: true });
    await b.set({ rts: true });
    await b.set({ dtr: true });
    await until(() => changes.length === 2, 5000, "the 'lines' events");
    assert.deepEqual(changes, [{ cts: true, dsr: false, dcd: false, ri: false }, { cts: true, dsr: true, dcd: true, ri: false }]);
    b.write('abc');
    const events = [];
    a.on('lineError', (error) => events.push([error.code, error.errno, error.message]));
    pair.lineError(a, 'CE_FRAME');
    b.write('de');
    await b.drain();
    assert.deepEqual(await a.getQueued(), { input: 5, output: 0 });
    assert.equal((await a.readExactly(3, { timeout: 5000 })).toString(), 'abc');
    assert.equal((await a.readExactly(2, { timeout: 5000 })).toString(), 'de');
    assert.deepEqual(events, [['CE_FRAME', 0x20000008, 'Reading from memory:A: Framing error']]);
    assert.throws(() => pair.lineError(a, 'EIO'), { code: 'ERR_INVALID_ARG_VALUE' });
    await b.close();
    await until(() => changes.length === 3, 5000, 'the lines falling at close');
    assert.deepEqual(changes[2], { cts: false, dsr: false, dcd: false, ri: false });
    await a.close();
  });

  test("an unplugged end fails with code 'EIO' unless given its Error", async () => {
    for (const [given, code] of [[undefined, 'EIO'], [Object.assign(new Error('gone'), { code: 'ENODEV' }), 'ENODEV']]) {
      const pair = api.createPortPair();
      const [a, b] = pair;
      const failed = new Promise((resolve) => a.once('error', resolve));
      const reading = rejectionOf(a.readExactly(1));
      pair.unplug(a, given);
      const error = await failed;
      assert.equal(error.code, code);
      assert.equal((await reading).error, error);
      if (given) assert.equal(error, given);
      else assert.deepEqual([error.errno, error.path], [require('node:os').constants.errno.EIO, 'memory:A']);
      await Promise.all([a.close(), b.close()]);
    }
    // The Port's own Error names its port too.
    const [a, b] = api.createPortPair();
    await a.close();
    await assert.rejects(a.drain(), { code: 'ERR_PORT_CLOSED', path: 'memory:A', message: 'memory:A is not open' });
    await b.close();
  });
});

describe('Port.open checks its options before it opens anything', () => {
  const { api } = require('../support/port-class-pairs');
  const { onWindows, onLinux } = require('../support/module');
  const [[name]] = require('../support/null-modem').nullModemPairs();
  const cases = [
    [{ baud: 9600 }, /^Unknown option "baud" of Port\.open: the options are baudRate, dataBits, parity, stopBits, /, 'ERR_INVALID_ARG_VALUE'],
    [{ parity: 'bogus' }, /^"parity" must be one of 'none', 'even', 'odd', 'mark', 'space', not 'bogus'$/, 'ERR_INVALID_ARG_VALUE'],
    [{ stopBits: 3 }, /^"stopBits" must be one of 1, 1\.5, 2, not 3$/, 'ERR_INVALID_ARG_VALUE'],
    [{ dataBits: 9 }, /^"dataBits" must be one of 5, 6, 7, 8, not 9$/, 'ERR_INVALID_ARG_VALUE'],
    [{ baudRate: 0 }, /^"baudRate" must be a positive integer/, 'ERR_OUT_OF_RANGE'],
    [{ baudRate: 9600.5 }, /^"baudRate" must be a positive integer/, 'ERR_OUT_OF_RANGE'],
    [{ baudRate: '9600' }, /^"baudRate" must be a positive integer/, 'ERR_INVALID_ARG_TYPE'],
    [{ rtsMode: 'auto' }, /^"rtsMode" must be one of 'enable', 'handshake', 'toggle', not 'auto'$/, 'ERR_INVALID_ARG_VALUE'],
    [{ rtscts: 'yes' }, /^"rtscts" must be true or false, not 'yes'$/, 'ERR_INVALID_ARG_TYPE'],
    [null, /^The options of Port\.open must be an object, not null$/, 'ERR_INVALID_ARG_TYPE'],
  ];
  for (const [options, message, code] of cases) {
    test(`${JSON.stringify(options)} rejects with its TypeError and code`, async () => {
      const sim = onWindows || onLinux ? null : require('../support/sim');
      if (sim) sim.clearCalls();
      const refused = (error) => error instanceof TypeError && error.code === code && message.test(error.message);
      await assert.rejects(api.Port.open(name, options), refused);
      assert.throws(() => api.createPortPair(options), refused);
      if (sim) assert.deepEqual(sim.callsOf('CreateFileA'), []);
    });
  }
  test('a path that is not a non-empty string rejects with its TypeError', async () => {
    for (const [path, code] of [['', 'ERR_INVALID_ARG_VALUE'], [3, 'ERR_INVALID_ARG_TYPE'], [undefined, 'ERR_INVALID_ARG_TYPE']]) {
      await assert.rejects(api.Port.open(path), (error) => error instanceof TypeError && error.code === code);
    }
  });
});
