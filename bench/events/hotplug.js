'use strict';
// Run by bench/events.js inside a private mount namespace over the sysfs fixture, as root: the
// time from the kernel's uevent (a real one of the machine's ttyS0, written through
// $CORVANE_HOST_SYS, while the fixture's ttyUSB0 leaves or comes back) to watch()'s event and to
// waitFor's resolving, with the device events and with the 1 s poll of old; and from a by-id link
// appearing to watch()'s event. Prints one JSON object of arrays of milliseconds.
//   node hotplug.js BINARY TRIPS
const fs = require('node:fs');
const path = require('node:path');
const { performance } = require('node:perf_hooks');

const [binaryPath, trips] = [process.argv[2], Number(process.argv[3])];
const binding = require(binaryPath);
const lib = path.join(__dirname, '..', '..', 'lib');
const { createApi } = require(path.join(lib, 'api.js'));
const { watch } = require(path.join(lib, 'watch.js'));
const api = createApi(binding);

const uevent = () => fs.writeFileSync(`${process.env.CORVANE_HOST_SYS}/class/tty/ttyS0/uevent`, 'add');
const CLASS_LINK = '/sys/class/tty/ttyUSB0';
const BY_ID_LINK = '/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0';
const target = fs.readlinkSync(CLASS_LINK);
const BY_ID_TARGET = fs.readlinkSync(BY_ID_LINK);
const next = (watcher, type) => new Promise((resolve) => watcher.once(type, () => resolve(performance.now())));
const ready = (watcher) => new Promise((resolve) => watcher.once('ready', resolve));

// ttyUSB0 away and back once, told by a uevent each time: the milliseconds to each event. With
// `anyTime`, each change comes at a random moment of a second, as a device is plugged in whenever
// it is, rather than right after the poll that reported the change before.
async function toggle(watcher, out, anyTime = false) {
  for (const [change, type] of [[() => fs.unlinkSync(CLASS_LINK), 'remove'], [() => fs.symlinkSync(target, CLASS_LINK), 'add']]) {
    if (anyTime) await new Promise((resolve) => setTimeout(resolve, Math.random() * 1000));
    const seen = next(watcher, type);
    change();
    const told = performance.now();
    uevent();
    out.push((await seen) - told);
  }
}

async function main() {
  const out = { eventsWatch: [], pollWatch: [], eventsWaitFor: [], linkWatch: [] };
  const events = api.watch();
  await ready(events);
  for (let i = 0; i < trips; i++) await toggle(events, out.eventsWatch);
  for (let i = 0; i < trips; i++) {
    fs.unlinkSync(CLASS_LINK);
    uevent();
    await next(events, 'remove');
    const waited = api.waitFor('/dev/ttyUSB0').then(() => performance.now());
    // Back once the wait has looked the first time and found nothing.
    await new Promise((resolve) => setTimeout(resolve, 50));
    const added = next(events, 'add');
    fs.symlinkSync(target, CLASS_LINK);
    const told = performance.now();
    uevent();
    out.eventsWaitFor.push((await waited) - told);
    await added;
  }
  for (let i = 0; i < trips; i++) {
    for (const change of [() => fs.unlinkSync(BY_ID_LINK), () => fs.symlinkSync(BY_ID_TARGET, BY_ID_LINK)]) {
      const seen = next(events, 'add');
      const told = performance.now();
      change();
      out.linkWatch.push((await seen) - told);
    }
  }
  events.close();
  // The watcher of old: a list every second, whatever the kernel says.
  const polling = watch(binding.list, { interval: 1000 });
  await ready(polling);
  for (let i = 0; i < Math.ceil(trips / 4); i++) await toggle(polling, out.pollWatch, true);
  polling.close();
  console.log(JSON.stringify(out));
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
