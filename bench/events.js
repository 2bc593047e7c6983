#!/usr/bin/env node
'use strict';
// `npm run bench -- events`, on Linux, as root: how soon ports that come and go are reported, and
// what an idle watcher costs, with the system's device events against the 1 s poll of old.
//   - uevent → watch() event: a real uevent of the kernel (of the machine's ttyS0) while a sysfs
//     fixture's ttyUSB0 leaves or comes back, in a private mount namespace (scripts/sysfs-namespace.js)
//   - uevent → waitFor resolves: the same, for a waitFor('/dev/ttyUSB0') made while it is away
//   - by-id link → watch() event: the fixture's /dev/serial/by-id link removed or made, no uevent
//   - link → waitFor resolves: a link made in a folder (a pseudo-terminal's, which list() does not
//     show), seen through inotify on the folder
//   - CPU of an idle watcher, per minute: the process's user and system time over an idle window,
//     for a watcher on the device events, one polling every second, and the process alone
//   - CTS change → 'lines' event: on the Linux module through the ioctl double (its TIOCMIWAIT
//     waits on its state file as a driver waits for an interrupt) and on the simulated Windows
//     platform (WaitCommEvent), against a poll of get() every 100 ms (as `corvane serve` polled)
//   - CPU of an idle 'lines' listener, per minute: a Port with one, one polled every 100 ms, and
//     a Port alone
// Figures are medians with the middle half of the trips in brackets (bench/stats.js).
//   node bench/events.js [--trips N] [--idle SECONDS]
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const util = require('node:util');
const { markdown, aim, Aims, figureCell } = require('./report');
const { summary, fmt } = require('./stats');

const ROOT = path.resolve(__dirname, '..');
const { values } = util.parseArgs({
  options: { trips: { type: 'string', default: '100' }, idle: { type: 'string', default: '60' } },
});
const TRIPS = Number(values.trips);
const IDLE_S = Number(values.idle);
const BINARY = path.join(ROOT, 'build', 'linux', 'corvane.node');
const SIM_BUILD = path.join(ROOT, 'build', 'sim');
const DOUBLE = path.join(ROOT, 'build', 'linux', 'libioctl_double.so');

function runNode(args, options = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'inherit'], ...options });
    let out = '';
    child.stdout.setEncoding('utf8').on('data', (text) => { out += text; });
    child.on('close', (status) => (status === 0 ? resolve(JSON.parse(out)) : reject(new Error(`${args[0]} ended with ${status}`))));
  });
}

async function main() {
  if (process.platform !== 'linux' || process.getuid() !== 0) {
    console.error('bench events: needs Linux and root (a private mount namespace and a real uevent)');
    process.exit(2);
  }
  for (const [build, file] of [['linux', BINARY], ['sim', path.join(SIM_BUILD, 'corvane.node')]]) {
    if (!fs.existsSync(file)) {
      require('node:child_process').execFileSync(process.execPath, [path.join(ROOT, 'scripts', 'build.js'), build], { stdio: 'inherit' });
    }
  }
  console.log(`${TRIPS} trips of each; then idle watchers for ${IDLE_S} s, side by side`);

  const { runWithSysfsFixture } = require('../scripts/sysfs-namespace');
  const hotplug = runWithSysfsFixture(require('../test/fixtures/sysfs'),
    [path.join(__dirname, 'events', 'hotplug.js'), BINARY, String(TRIPS)], { cwd: ROOT, timeoutMs: 600000 });
  if (hotplug.status !== 0) throw new Error(`the hotplug run failed:\n${hotplug.stderr}`);
  const plug = JSON.parse(hotplug.stdout);

  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-bench-links-'));
  let links;
  try {
    links = await runNode([path.join(__dirname, 'events', 'link.js'), BINARY, folder, '/dev/null', String(TRIPS)]);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
  // Side by side, once the rest is done: the uevents written above would reach them too.
  const [eventsIdle, pollIdle, noneIdle] = await Promise.all(['events', 'poll', 'none'].map((kind) =>
    runNode([path.join(__dirname, 'events', 'idle.js'), BINARY, kind, String(IDLE_S)])));
  const perMinute = ({ user, system }) => ((user + system) / 1000) * (60 / IDLE_S);

  const aims = new Aims();
  const within = (values, who, what) => aims.cell([{ who, what, aim: aim(summary(values).median, 100, { atMost: true, label: '100 ms' }) }]);
  const rows = [
    ['uevent → watch() event (ms)', figureCell(plug.eventsWatch), figureCell(plug.pollWatch),
      within(plug.eventsWatch, 'events', 'uevent → watch() event')],
    ['uevent → waitFor resolves (ms)', figureCell(plug.eventsWaitFor), '—', within(plug.eventsWaitFor, 'events', 'uevent → waitFor')],
    ['by-id link → watch() event (ms)', figureCell(plug.linkWatch), '—', within(plug.linkWatch, 'events', 'by-id link → watch() event')],
    ['link → waitFor resolves (ms)', figureCell(links), '—', within(links, 'events', 'link → waitFor')],
  ];
  const cpu = [perMinute(eventsIdle), perMinute(pollIdle), perMinute(noneIdle)];
  rows.push(['CPU of an idle watcher per minute (ms; the process alone: ' + `${fmt(cpu[2])})`,
    fmt(cpu[0]), fmt(cpu[1]), aims.cell([{ who: 'events', what: 'idle CPU per minute above the process alone',
      aim: aim(cpu[0] - cpu[2], Math.max(1, (cpu[1] - cpu[2]) / 10), { atMost: true, label: 'a tenth of the poll\'s' }),
      shown: `${fmt(cpu[0] - cpu[2])} ms` }])]);
  console.log(`\nsources: ${eventsIdle.source} and ${pollIdle.source}\n`);
  console.log(markdown(['figure', 'device events', '1 s poll', 'aim'], rows));
  console.log(`\n${await modemLineRows(aims, perMinute)}`);
  console.log(`\n${aims.closing()}`);
}

// The modem lines: the Linux module through the ioctl double on a pseudo-terminal, and the
// simulated Windows platform; each figure for the 'lines' events and for a get() every 100 ms.
async function modemLineRows(aims, perMinute) {
  const { startPair, devicePath } = require('../scripts/socat-pairs');
  const lines = path.join(__dirname, 'events', 'lines.js');
  const systems = [];
  const pair = startPair();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-bench-lines-'));
  try {
    const state = path.join(dir, 'state');
    fs.writeFileSync(state, 'modem 0\n');
    const env = {
      ...process.env, LD_PRELOAD: DOUBLE, CORVANE_DOUBLE_DEVICE: devicePath(pair.links[0]), CORVANE_DOUBLE_STATE: state,
    };
    const linux = (...args) => runNode([lines, 'linux', BINARY, pair.links[0], ...args], { env });
    systems.push(['Linux, ioctl double', await linux('latency', String(TRIPS)),
      await Promise.all(['lines', 'poll', 'none'].map((kind) => linux('idle', kind, String(IDLE_S))))]);
  } finally {
    pair.child.kill();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  const sim = (...args) => runNode([lines, 'sim', SIM_BUILD, ...args]);
  systems.push(['simulated Windows', await sim('latency', String(TRIPS)),
    await Promise.all(['lines', 'poll', 'none'].map((kind) => sim('idle', kind, String(IDLE_S))))]);
  const rows = [];
  for (const [name, { events, polls }, idle] of systems) {
    rows.push([`CTS change → 'lines' event, ${name} (ms)`, figureCell(events), figureCell(polls),
      aims.cell([{ who: name, what: "CTS change → 'lines'", aim: aim(summary(events).median, 10, { atMost: true, label: '10 ms' }) }])]);
    const [listener, poll, alone] = idle.map(perMinute);
    rows.push([`CPU of an idle 'lines' listener per minute, ${name} (ms; the Port alone: ${fmt(alone)})`, fmt(listener), fmt(poll),
      aims.cell([{ who: name, what: "idle 'lines' CPU per minute above the Port alone",
        aim: aim(listener - alone, Math.max(1, (poll - alone) / 10), { atMost: true, label: "a tenth of the poll's" }),
        shown: `${fmt(listener - alone)} ms` }])]);
  }
  return markdown(['figure', "'lines' events", 'get() every 100 ms', 'aim'], rows);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
