'use strict';
// requestPort({ url }): a SerialPort over a remote port (lib/network/), rfc2217:// or tcp://.
//
// The SerialPort opens its device with the low-level open's options (serial-port.js); a remote
// port takes those of Port.open, which name DTR `dtr` (`hupcl` is its low-level name).
// Its lock means nothing over the network: the server decides who may use the port.

const { openNetworkDevice } = require('../network/client/network-device');

function openNetworkPort(url, { hupcl, lock, ...line }) {
  return openNetworkDevice(url, { ...line, dtr: hupcl });
}

module.exports = { openNetworkPort };
