'use strict';
// The Port layer over one set of the low-level functions: `Port` (with `Port.open`),
// `createPortPair`, `watch` and `waitFor`. index.js builds it over the loaded binary; the tests
// build it over the binary under test.

const { openFdDevice } = require('./fd-device');
const { openDevice } = require('./open-device');
const { openSettings } = require('./options');
const { AbortError } = require('./abort');
const { Port } = require('./port');
const { createPortPair } = require('./port-pair');
const { watch } = require('./watch');
const { waitFor } = require('./wait-for');
const { deviceEvents } = require('./device-events');
const { isUrl } = require('./network/client/url');
const { openNetworkDevice } = require('./network/client/network-device');

function createApi(binding) {
  class BoundPort extends Port {
    // Opens `path` (a local port, or rfc2217://host:port and tcp://host:port, a remote one) with
    // the defaults filled in and DTR and RTS as the options say (raised by default). Rejects
    // with a TypeError, having opened nothing, for a wrong option.
    static async open(path, options) {
      const opened = isUrl(path)
        ? await openDevice(() => openNetworkDevice(path, options), null)
        : await openDevice((settings) => openFdDevice(binding, path, settings), openSettings(path, options));
      return new BoundPort(opened.device, { path, settings: opened.settings, lines: opened.lines });
    }
  }
  Object.defineProperty(BoundPort, 'name', { value: 'Port' });

  return {
    Port: BoundPort,
    AbortError,
    createPortPair: (options) => createPortPair(BoundPort, options),
    watch: (options) => watch(binding.list, options, deviceEvents(binding)),
    waitFor: (target, options) => waitFor(binding.list, deviceEvents(binding), target, options),
  };
}

module.exports = { createApi };
