'use strict';
// A real peer: a Modbus RTU server (pymodbus) on the far end of a pseudo-terminal pair, and
// corvane as the client reading and writing its holding registers, frames checked by CRC.
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test, after } = require('node:test');
const { corvane } = require('../support/module');
const { port } = require('../support/port-promises');
const { startPair } = require('../../scripts/socat-pairs');

const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
const noPymodbus = spawnSync(python, ['-c', 'import pymodbus'], { encoding: 'utf8' }).status !== 0
  && 'needs pymodbus (Debian package python3-pymodbus)';

// CRC-16/MODBUS, low byte first on the wire.
function crc16(bytes) {
  let crc = 0xffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit++) crc = crc & 1 ? (crc >>> 1) ^ 0xa001 : crc >>> 1;
  }
  return crc;
}

function frame(...bytes) {
  const crc = crc16(bytes);
  return Buffer.from([...bytes, crc & 0xff, crc >>> 8]);
}

const UNIT = 1;
const word = (value) => [value >>> 8, value & 0xff];

// Everything that arrives from the server, read by one loop of reads for the whole test, so that
// a request repeated after a silence never leaves a read behind to swallow the next answer.
class Incoming {
  constructor(fd) {
    this.bytes = Buffer.alloc(0);
    this.wake = null;
    this.closed = null;
    const buffer = Buffer.alloc(256);
    const loop = () => corvane.read(fd, buffer, 0, buffer.length, (error, count) => {
      if (error) {
        this.closed = error;
      } else {
        this.bytes = Buffer.concat([this.bytes, buffer.subarray(0, count)]);
        loop();
      }
      if (this.wake) this.wake();
    });
    loop();
  }

  // The next length bytes, or an Error after timeoutMs of waiting.
  async take(length, timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    while (this.bytes.length < length) {
      if (this.closed) throw this.closed;
      const left = deadline - Date.now();
      if (left <= 0) throw new Error(`no answer within ${timeoutMs} ms`);
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, left);
        this.wake = () => { clearTimeout(timer); resolve(); };
      });
      this.wake = null;
    }
    const taken = this.bytes.subarray(0, length);
    this.bytes = this.bytes.subarray(length);
    return taken;
  }

  drop() {
    this.bytes = Buffer.alloc(0);
  }
}

// Reads one response: its length follows from the function code (an exception answer is 5 bytes).
async function readResponse(incoming, lengthOf, timeoutMs = 5000) {
  const head = await incoming.take(3, timeoutMs);
  const length = head[1] & 0x80 ? 5 : lengthOf(head);
  const response = Buffer.concat([head, await incoming.take(length - 3, timeoutMs)]);
  const crc = crc16(response.subarray(0, -2));
  assert.deepEqual([...response.subarray(-2)], [crc & 0xff, crc >>> 8], 'the response CRC');
  assert.equal(response[0], UNIT);
  return response;
}

let server;
let fd;
let incoming;
after(async () => {
  if (fd !== undefined) await port.close(fd);
  if (server) server.kill('SIGKILL');
});

async function start() {
  const { links: [client, serverEnd] } = startPair();
  server = spawn(python, [path.join(__dirname, 'modbus', 'server.py'), serverEnd], { stdio: ['ignore', 'ignore', 'inherit'] });
  fd = await port.open(client, { baudRate: 19200, dataBits: 8 });
  incoming = new Incoming(fd);
  // The server opens its end some time after it starts and drops what came before: repeat the
  // first request, as a Modbus master repeats one that got no answer, until it is answered.
  const deadline = Date.now() + 30000;
  for (;;) {
    await port.write(fd, frame(UNIT, 0x03, ...word(0), ...word(1)));
    try {
      return await readResponse(incoming, (head) => 5 + head[2], 500);
    } catch (error) {
      if (Date.now() > deadline || !/no answer within/.test(error.message)) throw error;
      incoming.drop();
    }
  }
}

test('corvane as a Modbus RTU client of a pymodbus server', { skip: noPymodbus }, async (t) => {
  const first = await start();
  assert.deepEqual([...first], [...frame(UNIT, 0x03, 2, ...word(0))]);
  t.after(() => incoming.drop());

  const readRegisters = async (address, count) => {
    await port.write(fd, frame(UNIT, 0x03, ...word(address), ...word(count)));
    const response = await readResponse(incoming, (head) => 5 + head[2]);
    assert.equal(response[1], 0x03, `an answer, not the exception ${response[2]}`);
    return Array.from({ length: count }, (_, i) => response.readUInt16BE(3 + 2 * i));
  };

  await t.test('reads holding registers', async () => {
    assert.deepEqual(await readRegisters(0, 10), [0, 3, 6, 9, 12, 15, 18, 21, 24, 27]);
    assert.deepEqual(await readRegisters(90, 10), [270, 273, 276, 279, 282, 285, 288, 291, 294, 297]);
  });

  await t.test('writes one register (function 6) and reads it back', async () => {
    const request = frame(UNIT, 0x06, ...word(5), ...word(0xbeef));
    await port.write(fd, request);
    assert.deepEqual([...await readResponse(incoming, () => 8)], [...request], 'the echo of the request');
    assert.deepEqual(await readRegisters(4, 3), [12, 0xbeef, 18]);
  });

  await t.test('writes several registers (function 16) and reads them back', async () => {
    await port.write(fd, frame(UNIT, 0x10, ...word(20), ...word(3), 6, ...word(1), ...word(0xffff), ...word(0x8000)));
    assert.deepEqual([...await readResponse(incoming, () => 8)], [...frame(UNIT, 0x10, ...word(20), ...word(3))]);
    assert.deepEqual(await readRegisters(19, 5), [57, 1, 0xffff, 0x8000, 69]);
  });

  await t.test('an address beyond the registers gets the exception "illegal data address"', async () => {
    await port.write(fd, frame(UNIT, 0x03, ...word(150), ...word(2)));
    assert.deepEqual([...await readResponse(incoming, () => 0)], [...frame(UNIT, 0x83, 0x02)]);
  });
});
