#!/usr/bin/env node
'use strict';
// Times list over machines of growing size: N serial ports, each with its own vendor and product
// key under Enum\USB holding 20 instance keys, the matching one last, so that every lookup opens
// all 20 and reads their "ContainerID". Not a test: it prints figures.
//
//   node bench/list.js [--sizes 125,250,500,1000] [--subkeys 20] [--runs 7]
//        on the simulated platform (CORVANE_SIM_BUILD picks the build, as for tests)
//   node bench/list.js --wine [same options]
//        inside Wine on the Windows DLL (build/win32), the registry filled by `reg import`

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const util = require('node:util');

const ROOT = path.resolve(__dirname, '..');

function parseArgs(argv) {
  const { values } = util.parseArgs({
    args: argv,
    options: {
      sizes: { type: 'string', default: '125,250,500,1000' },
      subkeys: { type: 'string', default: '20' },
      runs: { type: 'string', default: '7' },
      wine: { type: 'boolean', default: false },
      inside: { type: 'boolean', default: false },
    },
  });
  const whole = (text, name) => {
    const n = Number(text);
    if (!Number.isInteger(n) || n < 1) throw new Error(`--${name} needs positive integers, not ${text}`);
    return n;
  };
  return {
    sizes: values.sizes.split(',').map((s) => whole(s, 'sizes')),
    subkeys: whole(values.subkeys, 'subkeys'),
    runs: whole(values.runs, 'runs'),
    wine: values.wine,
    inside: values.inside,
  };
}

const hex4 = (n) => n.toString(16).toUpperCase().padStart(4, '0');
const containerOf = (i) => `{C0FFEE00-0000-0000-0000-${i.toString(16).toUpperCase().padStart(12, '0')}}`;

// N ports under the FTDIBUS enumerator; port i has vendor id i + 1 and its USB key SNi among
// `subkeys` instance keys, last in order. Names sort as they are listed, as Wine walks them.
function scenarioOf(ports, subkeys) {
  const devices = [];
  const keys = [];
  for (let i = 0; i < ports; i++) {
    const vid = hex4(i + 1);
    devices.push({
      instanceId: `FTDIBUS\\VID_${vid}+PID_6001+SN${vid}A\\0000`,
      properties: { FriendlyName: `USB Serial Port (COM${i + 1})`, Mfg: 'FTDI', LocationInformation: `Port_#${i}` },
      containerId: containerOf(i),
      hardwareKey: { PortName: `COM${i + 1}` },
    });
    for (let k = 0; k < subkeys; k++) {
      const last = k === subkeys - 1;
      const name = last ? `SN${vid}` : `D${String(k).padStart(2, '0')}`;
      keys.push({
        path: `SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_${vid}&PID_6001\\${name}`,
        values: { ContainerID: last ? containerOf(i) : containerOf(1000000 + i * subkeys + k) },
      });
    }
  }
  return { devices, keys };
}

function list(corvane) {
  return new Promise((resolve, reject) => {
    corvane.list((error, ports) => (error ? reject(error) : resolve(ports)));
  });
}

// The median of `runs` timed lists, after one that is not timed.
async function timeList(corvane, expectedPorts, runs, beforeEach = () => {}) {
  const first = await list(corvane);
  if (first.length !== expectedPorts) throw new Error(`list gave ${first.length} ports, not ${expectedPorts}`);
  if (expectedPorts > 0 && first[expectedPorts - 1].serialNumber === undefined) throw new Error('the last port has no serial number');
  const times = [];
  for (let r = 0; r < runs; r++) {
    beforeEach();
    const start = process.hrtime.bigint();
    await list(corvane);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

function report(where, rows) {
  console.log(`list, ${where}`);
  const calls = rows.some((r) => r.calls !== undefined);
  console.log(`ports  subkeys   median ms   us per port${calls ? '   Windows calls per port' : ''}`);
  for (const { ports, subkeys, ms, calls: n } of rows) {
    const perPort = n === undefined ? '' : (ports ? (n / ports).toFixed(2) : '-').padStart(24);
    const columns = [String(ports).padStart(5), String(subkeys).padStart(7), ms.toFixed(2).padStart(10),
      (ports ? (ms * 1000 / ports).toFixed(1) : '-').padStart(12)];
    console.log(columns.join('  ') + perPort);
  }
}

async function runSimulated(o) {
  const { corvane } = require(path.join(ROOT, 'test', 'support', 'module'));
  const sim = require(path.join(ROOT, 'test', 'support', 'sim'));
  const rows = [];
  for (const ports of o.sizes) {
    console.log(`list on the simulated platform: ${ports} ports, ${o.runs} runs...`);
    sim.reset();
    sim.loadSetup(scenarioOf(ports, o.subkeys));
    // The call log would otherwise grow by every run.
    const ms = await timeList(corvane, ports, o.runs, sim.clearCalls);
    sim.clearCalls();
    await list(corvane);
    rows.push({ ports, subkeys: o.subkeys, ms, calls: sim.calls().length });
  }
  report(`natively on the simulated platform (${sim.buildDir})`, rows);
  // The simulated registry finds a subkey by a linear search of its siblings, so each open below
  // Enum\USB costs time in proportion to the number of vendor and product keys: the simulator's
  // share grows with the square of the size, while the module's calls per port stay the same.
}

// Inside Wine: each size replaces the previous one in the prefix's registry.
async function runInside(o) {
  const { corvane } = require(path.join(ROOT, 'test', 'support', 'module'));
  const { toReg, writeReg } = require(path.join(ROOT, 'scripts', 'ports-fixture-to-reg'));
  const largest = scenarioOf(Math.max(...o.sizes), o.subkeys);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-bench-list-'));
  const rows = [];
  try {
    for (const ports of o.sizes) {
      console.log(`list inside Wine: ${ports} ports, ${o.runs} runs...`);
      const file = path.join(dir, `ports-${ports}.reg`);
      writeReg(file, toReg(scenarioOf(ports, o.subkeys), { clean: [largest] }));
      const started = Date.now();
      const r = spawnSync('reg', ['import', file], { encoding: 'utf8' });
      if (r.error || r.status !== 0) throw new Error(`reg import failed: ${r.error ? r.error.message : r.status}`);
      const importMs = Date.now() - started;
      rows.push({ ports, subkeys: o.subkeys, ms: await timeList(corvane, ports, o.runs), importMs });
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  report('inside Wine on the Windows DLL', rows);
  console.log(`(reg import took ${rows.map((r) => `${r.importMs} ms`).join(', ')})`);
}

async function runInWine(o) {
  const { withWine, winPath } = require(path.join(ROOT, 'scripts', 'wine', 'session'));
  const args = [winPath(__filename), '--inside', '--sizes', o.sizes.join(','), '--subkeys', String(o.subkeys),
    '--runs', String(o.runs)];
  await withWine({ pairs: 0 }, async (wine) => {
    console.log(`list inside Wine: ${o.sizes.join(', ')} ports, ${o.runs} runs each (the figures follow at the end)...`);
    const r = await wine.runNode(args, { cwd: ROOT, timeoutMs: 1800000 });
    process.stdout.write(r.stdout);
    process.stderr.write(r.stderr);
    if (r.status !== 0) process.exitCode = 1;
  });
}

const o = parseArgs(process.argv.slice(2));
const run = o.inside ? runInside : o.wine ? runInWine : runSimulated;
run(o).catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
