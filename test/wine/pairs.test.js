'use strict';
// The Wine session's own check, with Node.js alone: this file runs on the Windows build of Node.js
// inside Wine (node scripts/wine/run-tests.js test/wine/pairs.test.js), and each COM pair that the
// bench announces behaves as a null-modem cable.

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');

const PAIR = /^COM\d+:COM\d+$/;
const READ_DEADLINE_MS = 10000;

function benchPairs() {
  const text = process.env.CORVANE_PAIRS || '';
  return text === '' ? [] : text.split(',');
}

function devicePath(port) {
  return `\\\\.\\${port}`;
}

// Every byte value, twice, so that a terminal that still edits or translates its input (CR/LF,
// XON/XOFF, the interrupt characters, NUL) shows up as a mismatch.
function payload() {
  const b = Buffer.alloc(512);
  for (let i = 0; i < b.length; i++) b[i] = i & 0xff;
  return b;
}

// Reads exactly `length` bytes. With the default time-outs of a freshly opened port a read
// returns only when it is full, so each request asks for no more than is still due.
async function readExactly(handle, length) {
  const got = Buffer.alloc(length);
  let offset = 0;
  const deadline = Date.now() + READ_DEADLINE_MS;
  while (offset < length) {
    let timer;
    const late = new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error(`only ${offset} of ${length} bytes arrived in ${READ_DEADLINE_MS} ms`)),
        Math.max(deadline - Date.now(), 0));
    });
    try {
      const { bytesRead } = await Promise.race([handle.read(got, offset, length - offset, null), late]);
      assert.ok(bytesRead > 0, `a read returned ${bytesRead} bytes after ${offset}`);
      offset += bytesRead;
    } finally {
      clearTimeout(timer);
    }
  }
  return got;
}

test('runs on the Windows build of Node.js', () => {
  assert.strictEqual(process.platform, 'win32',
    'this file belongs inside Wine: run it with node scripts/wine/run-tests.js');
  assert.strictEqual(process.arch, 'x64');
});

test('the bench names at least two distinct COM pairs', () => {
  const pairs = benchPairs();
  assert.ok(pairs.length >= 2, `CORVANE_PAIRS=${JSON.stringify(process.env.CORVANE_PAIRS)}`);
  for (const p of pairs) assert.match(p, PAIR);
  const ports = pairs.flatMap((p) => p.split(':'));
  assert.strictEqual(new Set(ports).size, ports.length, `a port is named twice in ${pairs}`);
});

test('each pair is a null-modem cable', async (t) => {
  const pairs = benchPairs();
  assert.ok(pairs.length > 0, 'the bench named no pairs');
  // A read that got nothing stays pending and holds a thread of the pool until the process ends;
  // once one has, the remaining directions are skipped instead of piling up more of them.
  let stuck = false;
  for (const pair of pairs) {
    const [a, b] = pair.split(':');
    for (const [from, to] of [[a, b], [b, a]]) {
      await t.test(`${from} -> ${to}`, { skip: stuck && 'a read before this one got stuck' }, async () => {
        const writer = await fs.promises.open(devicePath(from), 'r+');
        const reader = await fs.promises.open(devicePath(to), 'r+');
        let arrived = false;
        try {
          const sent = payload();
          const [received, written] = await Promise.all([
            readExactly(reader, sent.length),
            writer.write(sent, 0, sent.length, null),
          ]);
          arrived = true;
          assert.strictEqual(written.bytesWritten, sent.length);
          assert.deepStrictEqual(received, sent);
        } finally {
          await writer.close();
          // A read still waiting for bytes holds the handle: closing it would wait as long.
          if (arrived) await reader.close();
          else stuck = true;
        }
      });
    }
  }
});
