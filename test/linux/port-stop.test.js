'use strict';
// The README's readline recipe as a program of its own on one end of a pseudo-terminal pair:
// Ctrl-C (SIGINT) closes its Port, its loop ends, and it exits with status 0.
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { api } = require('../support/port-class-pairs');
const { startPair } = require('../../scripts/socat-pairs');

const root = path.resolve(__dirname, '..', '..');

// The recipe between its markers, on `device`, with corvane as the suite loads it. A line after
// the open tells the test when the Port is there.
function readlineProgram(dir, device) {
  const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
  const block = /<!-- readline-example -->\n\s*```js\n([\s\S]*?)```\n\s*<!-- end readline-example -->/.exec(readme);
  assert.ok(block, 'the README holds the readline example between its markers');
  const opening = "const port = await Port.open('COM3', { baudRate: 115200 });";
  assert.ok(block[1].includes(opening), block[1]);
  const corvane = path.join(dir, 'corvane.js');
  fs.writeFileSync(corvane, `module.exports = require(${JSON.stringify(require.resolve('../support/port-class-pairs'))}).api;\n`);
  const program = path.join(dir, 'lines.js');
  fs.writeFileSync(program, block[1]
    .replace("require('corvane')", `require(${JSON.stringify(corvane)})`)
    .replace(opening, `${opening.replace("'COM3'", JSON.stringify(device))} process.stderr.write('open');`));
  return program;
}

// Resolves once `stream` has given text for which `done(text)` holds, with that text.
function untilText(stream, done) {
  let text = '';
  return new Promise((resolve, reject) => {
    stream.on('data', (chunk) => {
      text += chunk;
      if (done(text)) resolve(text);
    });
    stream.on('end', () => reject(new Error(`the stream ended with ${JSON.stringify(text)}`)));
  });
}

test("the README's readline recipe ends its loop on SIGINT and exits with status 0", { timeout: 60000 }, async (t) => {
  const pair = startPair();
  const program = readlineProgram(pair.dir, pair.links[0]);
  const child = spawn(process.execPath, [program], { stdio: ['ignore', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  t.after(() => child.kill('SIGKILL'));
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  const errors = untilText(child.stderr, (text) => text.includes('open'));
  await Promise.race([errors, exited.then((end) => { throw new Error(`the program ended first: ${JSON.stringify(end)}`); })]);

  const peer = await api.Port.open(pair.links[1], { baudRate: 115200 });
  try {
    const output = untilText(child.stdout, (text) => text.includes('second\n'));
    peer.write('first\r\nsecond\r\n');
    assert.equal(await output, 'first\nsecond\n');
    const rest = untilText(child.stdout, (text) => text.includes('port closed\n'));
    child.kill('SIGINT');
    assert.deepEqual(await exited, { code: 0, signal: null });
    assert.equal(await rest, 'port closed\n');
  } finally {
    await peer.close();
  }
});
