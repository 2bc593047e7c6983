'use strict';
// serial over the ports that the Windows device registry shows (natively the simulated setup
// database, inside Wine a registry fixture): getPorts and requestPort, and connect and disconnect
// as ports come and go.
const assert = require('node:assert/strict');
const { test, after } = require('node:test');
const { onLinux } = require('../support/module');
const { until } = require('../support/calls');

const skip = onLinux && 'the Linux ports come from sysfs: test/web/sysfs-events.test.js';
const rejection = (promise) => promise.then(() => assert.fail('the Promise resolved'), (error) => error);

if (!skip) {
  const { scenarios, loadScenario } = require('../fixtures/ports');
  const { nullModemPairs } = require('../support/null-modem');
  const { web } = require('../support/serial-port-pairs');
  // COM5, and COM6 as a USB device: the ends of the first null-modem pair.
  const twoPorts = scenarios['unterminated-texts'];
  const [[, nameB]] = nullModemPairs();
  const USB = { usbVendorId: 0xabcd, usbProductId: 0xef01 };
  const FTDI = { usbVendorId: 0x0403, usbProductId: 0x6001 };
  const UNO = { usbVendorId: 0x2341, usbProductId: 0x0043 };

  after(() => loadScenario(scenarios['no-ports']));

  test('getPorts gives a port for each one the registry shows, the same object each time; requestPort chooses among them', async () => {
    loadScenario(scenarios['walk-order']);
    const ports = await web.serial.getPorts();
    assert.deepEqual(ports.map((port) => port.getInfo()), [{}, FTDI, UNO]);
    const again = await web.serial.getPorts();
    assert.ok(again.length === 3 && again.every((port, i) => port === ports[i]), 'the same objects');
    const [com9, com4, com12] = ports;
    const choices = [
      [{ filters: [{ usbVendorId: 0x2341 }] }, com12],
      [{ filters: [FTDI] }, com4],
      [{ filters: [{ ...FTDI, usbProductId: 0x6002 }, { usbVendorId: 0x2341 }] }, com12],
      [{ filters: [{ usbVendorId: 0x10403 }] }, com4], // unsigned short: modulo 2^16
      [{ path: 'COM12' }, com12],
      [{ path: 'COM12', filters: [UNO] }, com12],
    ];
    for (const [options, expected] of choices) assert.equal(await web.serial.requestPort(options), expected, JSON.stringify(options));
    for (const options of [{ filters: [{ ...FTDI, usbProductId: 0x6002 }] }, { path: 'COM12', filters: [FTDI] }]) {
      assert.equal((await rejection(web.serial.requestPort(options))).name, 'NotFoundError', JSON.stringify(options));
    }
    // Without filters the choice is not clear among two USB ports and a built-in one: the error
    // names them and how to choose.
    for (const options of [undefined, { filters: [] }]) {
      const unclear = await rejection(web.serial.requestPort(options));
      assert.equal(unclear.name, 'NotFoundError');
      assert.equal(unclear.message, 'requestPort() without filters takes a port only when the choice is clear (the one USB port, or the port that the environment variable CORVANE_SERIAL_PORT names), and the ports present are COM9, COM4, COM12, of them USB COM4, COM12: choose with requestPort({ path }), with filters of USB identity, or with CORVANE_SERIAL_PORT');
    }
    process.env.CORVANE_SERIAL_PORT = 'COM9';
    try {
      assert.equal(await web.serial.requestPort(), com9);
      assert.equal(await web.serial.requestPort({ filters: [FTDI] }), com4, 'filters are not the variable\'s');
    } finally {
      delete process.env.CORVANE_SERIAL_PORT;
    }
    assert.ok(ports.every((port) => port.connected));
    // Forgotten, a listed port is found neither by a filter nor by its path.
    await com12.forget();
    assert.deepEqual(await web.serial.getPorts(), [com9, com4]);
    for (const options of [{ filters: [UNO] }, { path: 'COM12' }]) {
      assert.equal((await rejection(web.serial.requestPort(options))).name, 'NotFoundError', JSON.stringify(options));
    }
    // Nobody listens, so nothing watches: the next list is what notices.
    // One USB port beside a built-in one: that is the choice.
    loadScenario(twoPorts);
    const [, usbPort] = await web.serial.getPorts();
    assert.equal(await web.serial.requestPort(), usbPort);
    loadScenario(scenarios['no-ports']);
    assert.deepEqual(await web.serial.getPorts(), []);
    assert.ok(ports.every((port) => !port.connected));
    const none = await rejection(web.serial.requestPort());
    assert.deepEqual([none.name, /and no port is present: /.test(none.message)], ['NotFoundError', true]);
  });

  test('connect and disconnect reach the port and then serial, with the port as target; an open port\'s streams end', { timeout: 120000 }, async () => {
    loadScenario(scenarios['no-ports']);
    // What serial saw last is what the next list, of the watch or of getPorts, is compared with.
    assert.deepEqual(await web.serial.getPorts(), []);
    const events = [];
    const record = (where) => (event) => events.push({
      where, type: event.type, target: event.target, current: event.currentTarget, phase: event.eventPhase,
      connected: event.target.connected, bubbles: event.bubbles,
    });
    const onDisconnect = record('serial');
    const onPortDisconnect = record('port');
    let ports = [];
    web.serial.onconnect = record('serial');
    web.serial.addEventListener('disconnect', onDisconnect);
    try {
      loadScenario(twoPorts);
      await until(() => events.length === 2, 30000, 'two connect events');
      ports = await web.serial.getPorts();
      assert.deepEqual(ports.map((port) => port.getInfo()), [{}, USB]);
      assert.deepEqual(events.map(({ where, type, target, current, phase, connected, bubbles }) =>
        [where, type, ports.indexOf(target), current === web.serial, phase, connected, bubbles]), [
        ['serial', 'connect', 0, true, Event.BUBBLING_PHASE, true, true],
        ['serial', 'connect', 1, true, Event.BUBBLING_PHASE, true, true],
      ]);

      // Open, with a read waiting, the USB port goes.
      const usb = ports[1];
      assert.equal(await web.serial.requestPort({ path: nameB }), usb);
      usb.addEventListener('disconnect', onPortDisconnect);
      await usb.open({ baudRate: 115200 });
      const reader = usb.readable.getReader();
      const reading = rejection(reader.read());
      events.length = 0;
      loadScenario(scenarios['no-ports']);
      await until(() => events.length === 3, 30000, 'three disconnect events');
      assert.deepEqual(events.map(({ where, type, target, current, phase, connected }) =>
        [where, type, ports.indexOf(target), current === web.serial, phase, connected]), [
        ['serial', 'disconnect', 0, true, Event.BUBBLING_PHASE, false],
        ['port', 'disconnect', 1, false, Event.AT_TARGET, false],
        ['serial', 'disconnect', 1, true, Event.BUBBLING_PHASE, false],
      ]);
      assert.equal((await reading).name, 'NetworkError');
      assert.deepEqual([usb.readable, usb.writable], [null, null]);
      reader.releaseLock();
      await usb.close();

      // They come back as the same objects; a port's listener may keep the event from serial.
      events.length = 0;
      ports[1].onconnect = (event) => event.stopPropagation();
      loadScenario(twoPorts);
      await until(() => events.length === 1 && ports.every((port) => port.connected), 30000, 'the ports to come back');
      assert.deepEqual(events.map(({ type, target }) => [type, ports.indexOf(target)]), [['connect', 0]]);
      assert.deepEqual(await web.serial.getPorts(), ports);
    } finally {
      // The last listener gone, the watching stops and lets the process exit.
      web.serial.onconnect = null;
      web.serial.removeEventListener('disconnect', onDisconnect);
      if (ports[1]) {
        ports[1].removeEventListener('disconnect', onPortDisconnect);
        ports[1].onconnect = null;
      }
    }
  });
} else {
  test('serial over the Windows device registry', { skip }, () => {});
}
