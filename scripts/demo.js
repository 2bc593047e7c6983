#!/usr/bin/env node
'use strict';
// `npm run demo`: corvane at work.
//
// On Windows it runs `corvane list`. On Linux it runs natively: a pseudo-terminal pair, `corvane
// list`, and a short exchange between `corvane monitor` on one end and a program on the other.
// With --wine (Linux with Wine) it runs, inside Wine, with the
// Windows build of Node.js and the Windows DLL: `corvane list` over a registry fixture of serial
// devices, then a short exchange between `corvane monitor` on one end of a null-modem pair and a
// program on the other end, and shows what crossed.
//
//   node scripts/demo.js [--wine [--ports <scenario.json> | --reg <file.reg>]]
//
// The devices come from a port scenario in the format of test/fixtures/ports/ (by default
// test/package/fixtures/demo-ports.json, whose COM5 and COM6 are the ends of the null-modem pair),
// or from a .reg file as it is.
//
// `--exchange <monitor port> <other port>` is the part that runs inside Wine.

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { until } = require('../test/support/waiting');

const ROOT = path.resolve(__dirname, '..');
const TOOL = path.join(ROOT, 'bin', 'corvane.js');
const DEFAULT_SCENARIO = path.join(ROOT, 'test', 'package', 'fixtures', 'demo-ports.json');
const USAGE = 'usage: node scripts/demo.js [--wine [--ports <scenario.json> | --reg <file.reg>]]';

function fail(message) {
  console.error(`demo: ${message}`);
  process.exit(1);
}


const show = (bytes) => JSON.stringify(bytes.toString('latin1'));

// Inside Wine: the monitor on one port, this program on the other.
async function exchange(monitorPort, otherPort) {
  const serial = require('../promises.js');
  const other = await serial.open(otherPort, { baudRate: 9600, dataBits: 8 });
  const monitor = spawn(process.execPath, [TOOL, 'monitor', monitorPort], { stdio: 'pipe' });
  const exited = new Promise((resolve) => monitor.once('exit', (code) => resolve(code)));
  let out = Buffer.alloc(0);
  let err = '';
  monitor.stdout.on('data', (chunk) => { out = Buffer.concat([out, chunk]); });
  monitor.stderr.on('data', (chunk) => { err += chunk; });
  try {
    await until(() => err.includes('\n'), 15000, 'the monitor to open its port');
    console.log(`the monitor says     ${err.trim()}`);

    const hello = Buffer.from(`Hello from ${otherPort}\r\n`);
    console.log(`${otherPort} sends           ${show(hello)}`);
    await serial.write(other, hello);
    await until(() => out.length >= hello.length, 15000, 'the monitor to print what came');
    console.log(`the monitor prints   ${show(out)}`);

    const typed = Buffer.from(`Hello back, typed into the monitor on ${monitorPort}\n`);
    console.log(`typed into monitor   ${show(typed)}`);
    const received = Buffer.alloc(typed.length);
    let got = 0;
    const arrived = (async () => {
      while (got < typed.length) got += await serial.read(other, received, got, typed.length - got);
    })();
    monitor.stdin.write(typed);
    await arrived;
    console.log(`${otherPort} receives        ${show(received)}`);

    monitor.stdin.end();
    const code = await exited;
    console.log(`end of input: the monitor closed ${monitorPort} and exited with status ${code}`);
    if (code !== 0 || !hello.equals(out) || !typed.equals(received)) process.exitCode = 1;
  } finally {
    monitor.kill();
    await serial.close(other);
  }
}

// Returns the fixture to show: { file, kind: 'ports' | 'reg' }.
function parseArgs(args) {
  let fixture = { file: DEFAULT_SCENARIO, kind: 'ports' };
  for (let i = 0; i < args.length; i++) {
    const [name, inline] = args[i].startsWith('--') && args[i].includes('=')
      ? [args[i].slice(0, args[i].indexOf('=')), args[i].slice(args[i].indexOf('=') + 1)] : [args[i], undefined];
    if (name === '-h' || name === '--help') {
      console.log(USAGE);
      process.exit(0);
    }
    if (name !== '--ports' && name !== '--reg') fail(`unexpected argument '${args[i]}' (${USAGE})`);
    const value = inline !== undefined ? inline : args[++i];
    if (value === undefined) fail(`${name} needs a file (${USAGE})`);
    fixture = { file: path.resolve(value), kind: name.slice(2) };
  }
  if (!fs.existsSync(fixture.file)) fail(`the fixture ${fixture.file} does not exist`);
  return fixture;
}

// The .reg file to import: the given one, or one made from the scenario in a temporary folder.
function registryFile(fixture, tmpDir) {
  if (fixture.kind === 'reg') return fixture.file;
  const { toReg, writeReg, checkWalkOrder } = require('./ports-fixture-to-reg.js');
  const scenario = JSON.parse(fs.readFileSync(fixture.file, 'utf8'));
  checkWalkOrder(scenario, fixture.file);
  const file = path.join(tmpDir, 'demo-ports.reg');
  writeReg(file, toReg(scenario));
  return file;
}

function printRun(r) {
  process.stdout.write(r.stdout.replace(/^(?=.)/gm, '  '));
  if (r.stderr) process.stdout.write(r.stderr.replace(/^(?=.)/gm, '  '));
  if (r.status !== 0) console.log(`  (exit status ${r.timedOut ? 'none: timed out' : r.status})`);
  return r.status === 0;
}

async function inWine(fixture) {
  // The packages, node_modules and the Windows DLL, where they are missing.
  require('./setup.js').setUp(['win32']);

  const { withWine, winPath } = require('./wine/session.js');
  const log = (message) => console.log(`(${message})`);
  const tmpDir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-demo-'));
  const reg = registryFile(fixture, tmpDir);
  console.log('Starting Wine with one null-modem pair...\n');
  const ok = await withWine({ pairs: 1, reg: [reg], log }, async (wine) => {
    const [monitorPort, otherPort] = wine.pairs[0];
    console.log(`$ corvane list      # inside Wine, over the devices of ${path.relative(process.cwd(), fixture.file)}`);
    const listed = printRun(await wine.runNode([winPath(TOOL), 'list'], { cwd: ROOT, timeoutMs: 120000 }));

    console.log(`\n$ corvane monitor ${monitorPort}      # ${monitorPort} and ${otherPort} are the two ends of a null-modem cable`);
    const exchanged = printRun(await wine.runNode([winPath(__filename), '--exchange', monitorPort, otherPort],
      { cwd: ROOT, timeoutMs: 120000 }));
    return listed && exchanged;
  }).finally(() => fs.rmSync(tmpDir, { recursive: true, force: true }));
  console.log(ok ? '\nDone: the ports were listed and bytes crossed both ways.' : '\nThe demo failed (see above).');
  process.exitCode = ok ? 0 : 1;
}

// On Linux, natively: a pseudo-terminal pair, `corvane list` (as root over the sysfs fixture of
// test/fixtures/sysfs in a private mount namespace, else the machine's own ports), then the
// exchange with `corvane monitor` on one end of the pair.
async function onLinux() {
  // The packages, node_modules and the Linux module, where they are missing.
  require('./setup.js').setUp(['linux']);
  const { startPair } = require('./socat-pairs');
  const { links: [monitorPort, otherPort] } = startPair();
  console.log(`\n$ socat pty,raw,echo=0,link=${monitorPort} pty,raw,echo=0,link=${otherPort}`);
  console.log(`  a pseudo-terminal pair: ${monitorPort} -> ${fs.realpathSync(monitorPort)}, ${otherPort} -> ${fs.realpathSync(otherPort)}`);

  let listed;
  if (process.getuid() === 0) {
    console.log('\n$ corvane list      # over the sysfs tree of test/fixtures/sysfs, mounted over /sys in a private namespace');
    const { runWithSysfsFixture } = require('./sysfs-namespace.js');
    listed = printRun({ ...runWithSysfsFixture(require('../test/fixtures/sysfs'), [TOOL, 'list'], { cwd: ROOT }), timedOut: false });
  } else {
    console.log('\n$ corvane list      # the ports of this machine (as root the demo shows a sysfs fixture instead)');
    listed = printRun({ ...spawnSync(process.execPath, [TOOL, 'list'], { encoding: 'utf8' }), timedOut: false });
  }

  console.log(`\n$ corvane monitor ${monitorPort}      # the two ends of the pair form a null-modem cable`);
  const exchanged = printRun({ ...spawnSync(process.execPath, [__filename, '--exchange', monitorPort, otherPort],
    { cwd: ROOT, encoding: 'utf8', timeout: 120000 }), timedOut: false });
  const ok = listed && exchanged;
  console.log(ok ? '\nDone: the ports were listed and bytes crossed both ways.' : '\nThe demo failed (see above).');
  process.exitCode = ok ? 0 : 1;
}

async function run() {
  const args = process.argv.slice(2);
  if (args[0] === '--exchange') return exchange(args[1], args[2]);
  if (process.platform === 'win32') {
    const r = spawnSync(process.execPath, [TOOL, 'list'], { stdio: 'inherit' });
    process.exitCode = r.status === null ? 1 : r.status;
    return undefined;
  }
  if (args[0] === '--wine') return inWine(parseArgs(args.slice(1)));
  if (process.platform === 'linux') return onLinux();
  return inWine(parseArgs(args));
}

run().catch((error) => {
  console.error(`demo: ${error.stack || error.message}`);
  process.exitCode = 1;
});
