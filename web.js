'use strict';
// The Web Serial API in Node.js (lib/web/), over the corvane binary for this platform: `serial`,
// which browsers offer as navigator.serial, and the classes Serial and SerialPort.
// `require('corvane/web/global')` puts them where browser code looks for them.

const { loadBinary } = require('./loader.js');

const { openNetworkDevice } = require('./lib/network/client/network-device.js');

const web = require('./lib/web/api.js').createWebApi(loadBinary(), { openUrl: openNetworkDevice });

// One assignment a name, so that ECMAScript modules can import each by name.
exports.serial = web.serial;
exports.Serial = web.Serial;
exports.SerialPort = web.SerialPort;
