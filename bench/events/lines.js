'use strict';
// Run by bench/events.js: the modem lines of one Port, as its 'lines' events report them against
// a poll of get(), on the Linux module through the ioctl double (whose TIOCMIWAIT waits on its
// state file, as a driver waits for an interrupt) or on the simulated Windows platform. Prints
// JSON.
//   node lines.js linux BINARY DEVICE latency TRIPS | idle KIND SECONDS   (the double preloaded)
//   node lines.js sim BUILD_DIR latency TRIPS | idle KIND SECONDS
// latency: milliseconds from a change of CTS to the Port's 'lines' event, and to a poll of get()
// every 100 ms seeing it (as `corvane serve` polled before), TRIPS changes each.
// idle: the process's CPU time (user and system, microseconds) over SECONDS with KIND 'lines' (a
// 'lines' listener), 'poll' (get() every 100 ms) or 'none' (the Port alone).
const fs = require('node:fs');
const path = require('node:path');

const [system, where, ...after] = process.argv.slice(2);
const devicePath = system === 'linux' ? after.shift() : 'COM5';
const [mode, ...rest] = after;
const lib = path.join(__dirname, '..', '..', 'lib');
const { createApi } = require(path.join(lib, 'api.js'));
const POLL_MS = 100;
const TIOCM_CTS = 0x020;
const MS_CTS_ON = 0x10;

// The system's device: open(), and cts(on), which changes CTS as the device would.
async function device() {
  if (system === 'linux') {
    const { Port } = createApi(require(where));
    const state = process.env.CORVANE_DOUBLE_STATE;
    return {
      open: () => Port.open(devicePath, { baudRate: 9600 }),
      cts: (on) => fs.appendFileSync(state, `modem ${on ? TIOCM_CTS : 0}\n`),
    };
  }
  process.env.CORVANE_SIM_BUILD = where;
  const sim = require(path.join(__dirname, '..', '..', 'test', 'support', 'sim.js'));
  const { Port } = createApi(require(path.join(where, 'corvane.node')));
  sim.reset();
  sim.addDevice(devicePath);
  return { open: () => Port.open(devicePath, { baudRate: 9600 }), cts: (on) => sim.setModemStatus(devicePath, on ? MS_CTS_ON : 0) };
}

const nowMs = () => Number(process.hrtime.bigint()) / 1e6;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function latency(dev, trips) {
  const port = await dev.open();
  const events = [];
  let waiter = null;
  port.on('lines', (lines) => {
    if (waiter) waiter(lines);
  });
  let on = false;
  for (let trip = 0; trip < trips; trip++) {
    on = !on;
    const seen = new Promise((resolve) => { waiter = resolve; });
    const start = nowMs();
    dev.cts(on);
    const lines = await seen;
    events.push(nowMs() - start);
    if (lines.cts !== on) throw new Error(`the event said CTS ${lines.cts} after CTS ${on}`);
    await sleep(5);
  }
  waiter = null;
  // A poll every 100 ms, as serve's was: a change shows at its next look.
  let seen = { cts: on, at: 0 };
  let polling = true;
  const poller = (async () => {
    while (polling) {
      const { cts } = await port.get();
      if (cts !== seen.cts) seen = { cts, at: nowMs() };
      await sleep(POLL_MS);
    }
  })();
  const polls = [];
  for (let trip = 0; trip < Math.max(10, Math.round(trips / 5)); trip++) {
    on = !on;
    // The change lands at a random moment of the poll's period, as a device's does.
    await sleep(Math.random() * POLL_MS);
    const start = nowMs();
    dev.cts(on);
    while (seen.cts !== on) await sleep(1);
    polls.push(seen.at - start);
  }
  polling = false;
  await poller;
  await port.close();
  return { events, polls };
}

async function idle(dev, kind, seconds) {
  const port = await dev.open();
  let timer = null;
  if (kind === 'lines') port.on('lines', () => {});
  if (kind === 'poll') {
    const poll = async () => {
      await port.get();
      timer = setTimeout(poll, POLL_MS);
    };
    await poll();
  }
  const keep = setInterval(() => {}, 2 ** 30);
  const before = process.cpuUsage();
  await sleep(seconds * 1000);
  const { user, system: sys } = process.cpuUsage(before);
  clearTimeout(timer);
  clearInterval(keep);
  await port.close();
  return { user, system: sys };
}

(async () => {
  const dev = await device();
  const outcome = mode === 'latency' ? await latency(dev, Number(rest[0])) : await idle(dev, rest[0], Number(rest[1]));
  process.stdout.write(JSON.stringify(outcome));
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
