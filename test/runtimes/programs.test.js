'use strict';
// Programs as a user of this runtime runs them (`bun run FILE`, `deno run -A FILE`; under Node.js
// `node FILE`), from an application with the packed package installed: the README's quick start
// as printed, and navigator.serial from `corvane/web/global`, each against a modem that pyserial
// plays on the other end of a pseudo-terminal pair.
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { packedTarball, installPacked } = require('../support/packed');
const { startPeer, withoutPyserial } = require('../support/pyserial-peer');
const { readmePrograms } = require('../support/readme-programs');
const { RUNTIMES, currentRuntime } = require('../support/runtimes');
const { startPair } = require('../../scripts/socat-pairs');

const skip = withoutPyserial;

// Runs `file` of `app` with this runtime to its end: { code, signal, stdout, stderr }.
function runProgram(app, file) {
  const child = spawn(process.execPath, RUNTIMES[currentRuntime()].run(file), { cwd: app, stdio: ['ignore', 'pipe', 'pipe'] });
  const output = { stdout: '', stderr: '' };
  for (const key of ['stdout', 'stderr']) child[key].setEncoding('utf8').on('data', (text) => { output[key] += text; });
  const timer = setTimeout(() => child.kill('SIGKILL'), 60000);
  return new Promise((resolve) => child.once('close', (code, signal) => {
    clearTimeout(timer);
    resolve({ code, signal, ...output });
  }));
}

// An application as `npm init` makes one ("type": "commonjs", which Deno needs to run a .js file
// that calls require) with the packed package installed.
function application(t) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-runtime-'));
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));
  const app = installPacked(packedTarball(), work);
  const manifest = path.join(app, 'package.json');
  fs.writeFileSync(manifest, JSON.stringify({ ...JSON.parse(fs.readFileSync(manifest, 'utf8')), type: 'commonjs' }));
  return app;
}

async function modemPair(t) {
  const pair = startPair();
  const modem = await startPeer(path.join(__dirname, 'fixtures', 'modem.py'), pair.links[1]);
  t.after(async () => {
    modem.kill();
    await pair.end();
  });
  return pair.links[0];
}

test("the README's quick start, as printed, with a modem on its port", { skip, timeout: 180000 }, async (t) => {
  const app = application(t);
  const port = await modemPair(t);
  const source = readmePrograms().get('quick-start');
  assert.ok(source.includes("'/dev/ttyUSB0'"), source);
  fs.writeFileSync(path.join(app, 'quick-start.js'), source.replace("'/dev/ttyUSB0'", JSON.stringify(port)));
  const ran = await runProgram(app, 'quick-start.js');
  assert.deepEqual([ran.code, ran.signal], [0, null], ran.stderr);
  assert.equal(ran.stdout, 'OK\n');
});

test('navigator.serial from corvane/web/global: getPorts() answers, and a port asks the modem', { skip, timeout: 180000 }, async (t) => {
  const app = application(t);
  const port = await modemPair(t);
  fs.writeFileSync(path.join(app, 'web.mjs'), `import 'corvane/web/global';
const ports = await navigator.serial.getPorts();
console.log('getPorts', Array.isArray(ports) && ports.every((port) => port instanceof SerialPort));
const port = await navigator.serial.requestPort({ path: ${JSON.stringify(port)} });
await port.open({ baudRate: 115200 });
const writer = port.writable.getWriter();
await writer.write(new TextEncoder().encode('AT\\r'));
writer.releaseLock();
const reader = port.readable.getReader();
let reply = '';
while (!reply.endsWith('\\r\\n')) reply += new TextDecoder().decode((await reader.read()).value);
reader.releaseLock();
await port.close();
console.log(JSON.stringify(reply));
`);
  const ran = await runProgram(app, 'web.mjs');
  assert.deepEqual([ran.code, ran.signal], [0, null], ran.stderr);
  assert.equal(ran.stdout, 'getPorts true\n"OK\\r\\n"\n');
});
