'use strict';
// The Port layer over one set of the low-level functions: `Port` (with `Port.open`),
// `createPortPair` and `watch`. index.js builds it over the loaded binary; the tests build it
// over the binary under test.

const { openFdDevice } = require('./fd-device');
const { lowLevelOpenOptions, openSettings } = require('./options');
const { AbortError } = require('./abort');
const { Port } = require('./port');
const { createPortPair } = require('./port-pair');
const { watch } = require('./watch');
const { isUrl } = require('./network/client/url');
const { openNetworkDevice } = require('./network/client/network-device');


function createApi(binding) {
  class BoundPort extends Port {
    // Opens `path` with the defaults filled in and DTR and RTS as the options say (raised by
    // default). Rejects with a TypeError, having opened nothing, for a wrong option.
    static async open(path, options) {
      // rfc2217://host:port and tcp://host:port: a remote port.
      if (isUrl(path)) {
        const device = await openNetworkDevice(path, options);
        return new BoundPort(device, { path, settings: device.settings, lines: device.lines });
      }
      const settings = openSettings(path, options);
      const device = await openFdDevice(binding, path, lowLevelOpenOptions(settings));
      const lines = { brk: false, rts: settings.rts, dtr: settings.dtr, cts: false, dsr: false };
      try {
        await device.set(lines);
      } catch (error) {
        // A device without modem lines (on Linux a pseudo-terminal) has none to raise: Linux
        // answers ENOTTY.
        if (error.code !== 'ENOTTY') {
          await device.close().catch(() => {});
          throw error;
        }
      }
      return new BoundPort(device, { path, settings, lines });
    }
  }
  Object.defineProperty(BoundPort, 'name', { value: 'Port' });

  return {
    Port: BoundPort,
    AbortError,
    createPortPair: (options) => createPortPair(BoundPort, options),
    watch: (options) => watch(binding.list, options),
  };
}

module.exports = { createApi };
