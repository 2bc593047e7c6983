'use strict';
// The Web Serial API over one set of the low-level functions: `serial`, and the classes Serial and
// SerialPort. web.js builds it over the loaded binary; the tests build it over the binary under
// test, with a shorter watch interval.
//
//   createWebApi(binding, { interval, openUrl }) -> { serial, Serial, SerialPort, portOf(source) }
//
// `openUrl(url, settings)` opens a network port for requestPort({ url }) with the settings of
// Port.open and resolves with its device (the methods of fd-device.js); without it such a request
// rejects with a NotSupportedError. `portOf({ open(settings), info })` makes a SerialPort over any
// device, such as
// an end of the in-memory pair; `info` is what its getInfo() returns.
const { PortRegistry } = require('./port-registry');
const { Serial, newSerial } = require('./serial');
const { SerialPort } = require('./serial-port');

function createWebApi(binding, { interval, openUrl } = {}) {
  const registry = new PortRegistry(binding, { interval, openUrl });
  const serial = newSerial(registry);
  registry.serial = serial;
  return {
    serial,
    Serial,
    SerialPort,
    portOf: ({ open, info = {} }) => registry.adopt({ open, info }),
  };
}

module.exports = { createWebApi };
