'use strict';
// One list of codes: every `code` that corvane's sources give a failure is in the reference's
// table of error codes and in the type of `code` (CorvaneErrorCode in index.d.ts), and the table
// and the type hold the same codes. A remote port's socket may fail with other codes of Node's:
// they come as codes of the table.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const root = path.resolve(__dirname, '..', '..');
const read = (file) => fs.readFileSync(path.join(root, file), 'utf8');
const filesIn = (dir, extension) => fs.readdirSync(path.join(root, dir), { recursive: true })
  .filter((file) => file.endsWith(extension)).map((file) => path.join(dir, file));
const CODE = /^(E[A-Z0-9_]+|ERR_[A-Z_]+|ABORT_ERR|CE_[A-Z]+|UNKNOWN)$/;

function typedCodes() {
  const union = /export type CorvaneErrorCode =([^;]+);/.exec(read('index.d.ts'))[1];
  return new Set([...union.matchAll(/'([A-Z0-9_]+)'/g)].map((m) => m[1]));
}

function tableCodes() {
  const reference = read('docs/reference.md');
  const section = reference.slice(reference.indexOf('\n## Error codes'), reference.indexOf('\n## When the device goes away'));
  const codes = new Set();
  for (const row of section.split('\n').filter((line) => line.startsWith('| `'))) {
    for (const [, code] of row.split(' | ')[0].matchAll(/`([A-Z0-9_]+)`/g)) codes.add(code);
  }
  return codes;
}

// The codes that the sources give: the native texts' table (a code beside each errno or Windows
// error), and in JavaScript each code an Error is made with.
function givenCodes() {
  const codes = new Set();
  for (const file of filesIn('src', '.cc')) {
    for (const [, code] of read(file).matchAll(/"([A-Z][A-Z0-9_]+)"/g)) if (CODE.test(code)) codes.add(code);
  }
  const made = [
    /codedError\([^;]*?,\s*'([A-Z0-9_]+)'/g,
    /remoteError\([^;]*?,\s*'([A-Z0-9_]+)'/g,
    /frameError\('([A-Z0-9_]+)'/g,
    /argumentError\('([A-Z0-9_]+)'/g,
    /\bcode\s*[:=]\s*'([A-Z0-9_]+)'/g,
  ];
  for (const file of ['index.js', 'framing.js', ...filesIn('lib', '.js')]) {
    const source = read(file);
    for (const pattern of made) for (const [, code] of source.matchAll(pattern)) codes.add(code);
  }
  return codes;
}

test("the reference's table, the type of code and the codes the sources give are one list", () => {
  const typed = typedCodes();
  assert.deepEqual([...tableCodes()].sort(), [...typed].sort(), 'the table and CorvaneErrorCode');
  const given = givenCodes();
  for (const code of ['ENOENT', 'ERR_PORT_CLOSED', 'ERR_FRAME_TOO_LONG', 'ERR_INVALID_ARG_TYPE', 'ERR_OUT_OF_RANGE']) {
    assert.ok(given.has(code), `${code} among ${[...given].join()}`);
  }
  assert.deepEqual([...given].filter((code) => !typed.has(code)), [], 'codes given that the table does not list');
});

test("a remote port's socket failures carry codes of the table", () => {
  const { socketError } = require('../../lib/network/client/errors');
  const typed = typedCodes();
  // [the socket's code, the Error's code, whether the socket's own message stays]
  const cases = [
    ['ECONNREFUSED', 'ECONNREFUSED', false], ['ECONNRESET', 'ECONNRESET', false], ['EPIPE', 'EPIPE', false],
    ['ETIMEDOUT', 'ETIMEDOUT', false], ['EAI_AGAIN', 'EAI_AGAIN', false],
    ['ENETDOWN', 'ENETUNREACH', true], ['EHOSTDOWN', 'EHOSTUNREACH', true], ['EAI_FAIL', 'ENOTFOUND', true],
    ['ERR_SOCKET_CLOSED', 'ECONNABORTED', true], ['ENOBUFS', 'ENOBUFS', false], ['EMSGSIZE', 'ECONNABORTED', true], [undefined, 'ECONNABORTED', true],
  ];
  for (const [given, code, keepsMessage] of cases) {
    const error = socketError('Opening tcp://lab-pi:2000', 'tcp://lab-pi:2000', Object.assign(new Error(`the socket's ${given}`), { code: given }));
    assert.equal(error.code, code, given);
    assert.ok(typed.has(error.code), given);
    assert.equal(error.message.endsWith(`the socket's ${given}`), keepsMessage, error.message);
    assert.equal(error.path, 'tcp://lab-pi:2000');
  }
});
