'use strict';
// createPortPair({ pace: true }): bytes reach the other end no sooner than a serial line at the
// writer's settings carries them, and the pair refuses what the system under it refuses.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { api } = require('../support/port-class-pairs');

// Writes `length` bytes to `writer`; resolves with the moments (ms after the write's call) at which
// the reader had 25%, 50%, 75% and all of them.
async function arrivals(writer, reader, length) {
  const started = performance.now();
  writer.write(Buffer.alloc(length, 0x55));
  const moments = [];
  for (const share of [0.25, 0.5, 0.75, 1]) {
    await reader.readExactly(Math.round(length * share) - Math.round(length * (share - 0.25)), { timeout: 60000 });
    moments.push(performance.now() - started);
  }
  return moments;
}

test('with pace, bytes arrive no sooner than the line carries them: start, data, parity and stop bits at the rate', async () => {
  // [settings, bytes, milliseconds a byte takes]
  const cases = [
    [{ baudRate: 9600 }, 2000, 10 / 9.6],
    [{ baudRate: 38400, parity: 'even', stopBits: 2 }, 3200, 12 / 38.4],
    [{ baudRate: 115200, dataBits: 7 }, 11520, 9 / 115.2],
  ];
  for (const [settings, length, byteTime] of cases) {
    const [a, b] = api.createPortPair({ ...settings, pace: true });
    const moments = await arrivals(a, b, length);
    // A share of the bytes cannot be there before its last byte has crossed the line.
    moments.forEach((moment, i) => {
      const due = Math.round(length * (i + 1) * 0.25) * byteTime;
      assert.ok(moment >= due, `${JSON.stringify(settings)}: ${(i + 1) * 25}% after ${moment.toFixed(1)} ms, due at ${due.toFixed(1)} ms`);
    });
    await Promise.all([a.close(), b.close()]);
  }
});

test('with pace, an update changes the pace, and a flush drops what has not crossed yet', async () => {
  const [a, b] = api.createPortPair({ baudRate: 9600, pace: true });
  await a.update({ baudRate: 1200 });
  const started = performance.now();
  a.write('0123456789');
  assert.equal(String(await b.readExactly(10, { timeout: 10000 })), '0123456789');
  const took = performance.now() - started;
  assert.ok(took >= 10 * (10 / 1.2), `10 bytes at 1200 baud in ${took.toFixed(1)} ms`);
  await a.update({ baudRate: 9600 });
  a.write(Buffer.alloc(960, 0x41));
  assert.equal((await b.readExactly(1, { timeout: 10000 }))[0], 0x41);
  await a.flush();
  a.write('end');
  const rest = await b.readUntil('end', { timeout: 10000 });
  // The 959 bytes after the first take a second to cross: the flush drops some of them.
  assert.ok(rest.length < 959 + 3, `${rest.length} bytes: the flush dropped none`);
  await Promise.all([a.close(), b.close()]);
});

test('the pair refuses 1.5 stop bits where the system does (Linux), as open and update there do', async () => {
  const refuses = process.platform !== 'win32';
  if (refuses) {
    assert.throws(() => api.createPortPair({ stopBits: 1.5 }), { code: 'EINVAL', message: 'Opening memory: 1.5 stop bits do not exist on Linux' });
    const [a, b] = api.createPortPair();
    await assert.rejects(a.update({ stopBits: 1.5 }), { code: 'EINVAL', message: 'Update: 1.5 stop bits do not exist on Linux' });
    assert.equal(a.settings.stopBits, 1);
    await Promise.all([a.close(), b.close()]);
  } else {
    const [a, b] = api.createPortPair({ stopBits: 1.5 });
    assert.equal(a.settings.stopBits, 1.5);
    await Promise.all([a.close(), b.close()]);
  }
  assert.throws(() => api.createPortPair({ pace: 'yes' }), { code: 'ERR_INVALID_ARG_TYPE', message: '"pace" of createPortPair must be true or false, not yes' });
});
