'use strict';
// The options of the Port layer and of the Web Serial API: the defaults of each, the checks that
// run before anything is opened, and the one mapping of each to the settings of a device.
//
// Each check throws a TypeError that names the option and the values it takes, with the code of
// its fault (errors.js). The low-level
// functions read an absent key as 0 or false; the Port gives every key a value, so what reaches
// them is always complete.

const { argumentError, numberError, refusedError } = require('./errors');

const PARITIES = ['none', 'even', 'odd', 'mark', 'space'];
const STOP_BITS = [1, 1.5, 2];
const DATA_BITS = [5, 6, 7, 8];
const RTS_MODES = ['enable', 'handshake', 'toggle'];
// The largest rate the low-level layer carries: it stores the rate as a signed 32-bit integer.
const MAX_BAUD_RATE = 2147483647;

// Every key that `Port.open` takes, with its default: the low-level open's keys, with DTR as
// `dtr` (the name `set` gives the line; the low-level open calls it `hupcl`). `dtr` and `rts` are
// the output lines while the port is open, raised by default as terminal programs do.
const OPEN_DEFAULTS = Object.freeze({
  baudRate: 9600,
  dataBits: 8,
  parity: 'none',
  stopBits: 1,
  rtscts: false,
  rtsMode: 'handshake',
  xon: false,
  xoff: false,
  xany: false,
  lock: false,
  dtr: true,
  rts: true,
});

const LINE_KEYS = ['brk', 'rts', 'dtr', 'cts', 'dsr'];

const show = (value) => (typeof value === 'string' ? `'${value}'` : String(value));
const listOf = (values) => values.map(show).join(', ');

function checkObject(what, options) {
  if (options === undefined) return {};
  if (options === null || typeof options !== 'object' || Array.isArray(options)) {
    throw argumentError('ERR_INVALID_ARG_TYPE', `${what} must be an object, not ${show(options)}`);
  }
  return options;
}

function checkKeys(what, options, allowed) {
  for (const key of Object.keys(options)) {
    if (!allowed.includes(key)) {
      throw argumentError('ERR_INVALID_ARG_VALUE', `Unknown option "${key}" of ${what}: the options are ${allowed.join(', ')}`);
    }
  }
}

function checkOneOf(name, value, values) {
  if (!values.includes(value)) {
    throw argumentError('ERR_INVALID_ARG_VALUE', `"${name}" must be one of ${listOf(values)}, not ${show(value)}`);
  }
  return value;
}

function checkBoolean(name, value) {
  if (typeof value !== 'boolean') throw argumentError('ERR_INVALID_ARG_TYPE', `"${name}" must be true or false, not ${show(value)}`);
  return value;
}

function checkBaudRate(value) {
  if (!Number.isInteger(value) || value < 1 || value > MAX_BAUD_RATE) {
    throw numberError(value, `"baudRate" must be a positive integer up to ${MAX_BAUD_RATE}, not ${show(value)}`);
  }
  return value;
}

// The settings of `Port.open`: every key with a value, checked. Throws a TypeError.
function openSettings(path, options) {
  if (typeof path !== 'string' || path === '') {
    throw refusedError(typeof path === 'string', `The path must be a non-empty string, not ${show(path)}`);
  }
  const given = checkObject('The options of Port.open', options);
  checkKeys('Port.open', given, Object.keys(OPEN_DEFAULTS));
  const settings = { ...OPEN_DEFAULTS };
  for (const [key, value] of Object.entries(given)) if (value !== undefined) settings[key] = value;
  checkBaudRate(settings.baudRate);
  checkOneOf('dataBits', settings.dataBits, DATA_BITS);
  checkOneOf('parity', settings.parity, PARITIES);
  checkOneOf('stopBits', settings.stopBits, STOP_BITS);
  checkOneOf('rtsMode', settings.rtsMode, RTS_MODES);
  for (const key of ['rtscts', 'xon', 'xoff', 'xany', 'lock', 'dtr', 'rts']) checkBoolean(key, settings[key]);
  return settings;
}

// The options object of the low-level `open` for these settings: `dtr` goes as `hupcl`, its
// low-level name, so that DTR is as asked from the moment of opening; RTS is driven by `set`
// right after.
function lowLevelOpenOptions(settings) {
  const { dtr, rts, ...line } = settings;
  return { ...line, hupcl: dtr };
}

// The keys of a `set` call, checked; absent keys are left out. Throws a TypeError.
function lineChanges(options) {
  const given = checkObject('The options of set', options);
  checkKeys('set', given, LINE_KEYS);
  const changes = {};
  for (const [key, value] of Object.entries(given)) if (value !== undefined) changes[key] = checkBoolean(key, value);
  return changes;
}

// The settings that `update` may change.
const UPDATE_KEYS = ['baudRate', 'dataBits', 'parity', 'stopBits', 'rtscts', 'xon', 'xoff'];

// The keys of an `update` call, checked as Port.open checks them; absent keys are left out, but
// the rate, which the low-level update needs, is filled from `current` (the settings in force)
// where that has one. Throws a TypeError.
function updateSettings(options, current = {}) {
  const given = checkObject('The options of update', options);
  checkKeys('update', given, UPDATE_KEYS);
  const change = {};
  for (const key of UPDATE_KEYS) if (given[key] !== undefined) change[key] = given[key];
  if (change.baudRate === undefined && typeof current.baudRate === 'number') change.baudRate = current.baudRate;
  if (change.baudRate !== undefined) checkBaudRate(change.baudRate);
  if (change.dataBits !== undefined) checkOneOf('dataBits', change.dataBits, DATA_BITS);
  if (change.parity !== undefined) checkOneOf('parity', change.parity, PARITIES);
  if (change.stopBits !== undefined) checkOneOf('stopBits', change.stopBits, STOP_BITS);
  for (const key of ['rtscts', 'xon', 'xoff']) if (change[key] !== undefined) checkBoolean(key, change[key]);
  return change;
}

// The defaults of the Web Serial API's SerialOptions, and the parities it names (fewer than the
// Port's).
const WEB_DEFAULTS = Object.freeze({ bufferSize: 255, dataBits: 8, flowControl: 'none', parity: 'none', stopBits: 1 });
const WEB_PARITIES = ['none', 'even', 'odd'];

// The settings of Port.open for converted and checked SerialOptions: RTS/CTS handshake for
// hardware flow control, DTR and RTS raised, and the port for this program alone, as Windows
// always opens a port; the rest as Port.open's defaults.
function webPortSettings({ baudRate, dataBits, parity, stopBits, flowControl }) {
  return { ...OPEN_DEFAULTS, baudRate, dataBits, parity, stopBits, rtscts: flowControl === 'hardware', lock: true };
}

module.exports = {
  OPEN_DEFAULTS, PARITIES, STOP_BITS, DATA_BITS, MAX_BAUD_RATE, WEB_DEFAULTS, WEB_PARITIES,
  openSettings, lowLevelOpenOptions, lineChanges, updateSettings, webPortSettings,
};
