'use strict';
// The dictionaries of the Web Serial API, converted as Web IDL converts them (each member read
// once, in the order of its name; an absent member is undefined), and the checks that the methods
// make of them. Every failure is a TypeError, with the code of its fault (../errors.js).

const { argumentError, numberError } = require('../errors');
const { WEB_DEFAULTS, WEB_PARITIES } = require('../options');

// The largest bufferSize, as in Chromium.
const MAX_BUFFER_SIZE = 16 * 1024 * 1024;
const FLOW_CONTROLS = ['none', 'hardware'];

const orDefault = (value, fallback) => (value === undefined ? fallback : value);
const show = (value) => (typeof value === 'string' ? `'${value}'` : String(value));

function dictionary(value, what) {
  if (value === undefined || value === null) return {};
  if (typeof value !== 'object' && typeof value !== 'function') throw argumentError('ERR_INVALID_ARG_TYPE', `${what} must be an object, not ${show(value)}`);
  return value;
}

// An integer type with [EnforceRange]: a finite number, its fraction dropped, within the range.
function enforceRange(value, name, max) {
  const number = +value;
  const integer = Math.trunc(number) + 0;
  if (!Number.isFinite(number) || integer < 0 || integer > max) {
    throw numberError(value, `"${name}" must be an integer from 0 to ${max}, not ${show(value)}`);
  }
  return integer;
}

// unsigned short without [EnforceRange]: taken modulo 2^16, a value that is no finite number as 0.
function unsignedShort(value) {
  const number = +value;
  if (!Number.isFinite(number)) return 0;
  return ((Math.trunc(number) % 65536) + 65536) % 65536;
}

function enumValue(value, name, values) {
  const text = `${value}`;
  if (!values.includes(text)) throw argumentError('ERR_INVALID_ARG_VALUE', `"${name}" must be one of ${values.map(show).join(', ')}, not ${show(text)}`);
  return text;
}

// A sequence<T>: an iterable object, each element converted.
function sequence(value, name, convert) {
  if (value === null || typeof value !== 'object' || typeof value[Symbol.iterator] !== 'function') {
    throw argumentError('ERR_INVALID_ARG_TYPE', `"${name}" must be an iterable object, not ${show(value)}`);
  }
  return Array.from(value, convert);
}

// BluetoothServiceUUID, (DOMString or unsigned long): kept as given; corvane knows no Bluetooth
// service, so such a filter matches no port.
const serviceUuid = (value) => (typeof value === 'number' ? value >>> 0 : `${value}`);

// SerialOptions, converted; checkSerialOptions then makes open's checks.
function serialOptions(value) {
  const given = dictionary(value, 'The options of open');
  const baudRate = given.baudRate;
  if (baudRate === undefined) throw argumentError('ERR_INVALID_ARG_VALUE', '"baudRate" is required');
  const options = { baudRate: enforceRange(baudRate, 'baudRate', 0xffffffff) };
  options.bufferSize = enforceRange(orDefault(given.bufferSize, WEB_DEFAULTS.bufferSize), 'bufferSize', 0xffffffff);
  options.dataBits = enforceRange(orDefault(given.dataBits, WEB_DEFAULTS.dataBits), 'dataBits', 0xff);
  options.flowControl = enumValue(orDefault(given.flowControl, WEB_DEFAULTS.flowControl), 'flowControl', FLOW_CONTROLS);
  options.parity = enumValue(orDefault(given.parity, WEB_DEFAULTS.parity), 'parity', WEB_PARITIES);
  options.stopBits = enforceRange(orDefault(given.stopBits, WEB_DEFAULTS.stopBits), 'stopBits', 0xff);
  return options;
}

// open's checks of converted options, made once the port is known to be closed.
function checkSerialOptions({ baudRate, dataBits, stopBits, bufferSize }) {
  if (baudRate === 0) throw argumentError('ERR_OUT_OF_RANGE', '"baudRate" must be greater than zero');
  if (dataBits !== 7 && dataBits !== 8) throw argumentError('ERR_INVALID_ARG_VALUE', `"dataBits" must be 7 or 8, not ${dataBits}`);
  if (stopBits !== 1 && stopBits !== 2) throw argumentError('ERR_INVALID_ARG_VALUE', `"stopBits" must be 1 or 2, not ${stopBits}`);
  if (bufferSize === 0) throw argumentError('ERR_OUT_OF_RANGE', '"bufferSize" must be greater than zero');
  if (bufferSize > MAX_BUFFER_SIZE) throw argumentError('ERR_OUT_OF_RANGE', `"bufferSize" must be at most ${MAX_BUFFER_SIZE}, not ${bufferSize}`);
}

// SerialOutputSignals: the members given, as booleans.
function outputSignals(value) {
  const given = dictionary(value, 'The signals of setSignals');
  const signals = {};
  for (const name of ['break', 'dataTerminalReady', 'requestToSend']) {
    const member = given[name];
    if (member !== undefined) signals[name] = Boolean(member);
  }
  return signals;
}

function portFilter(value) {
  const given = dictionary(value, 'A filter');
  const filter = {};
  if (given.bluetoothServiceClassId !== undefined) filter.bluetoothServiceClassId = serviceUuid(given.bluetoothServiceClassId);
  if (given.usbProductId !== undefined) filter.usbProductId = unsignedShort(given.usbProductId);
  if (given.usbVendorId !== undefined) filter.usbVendorId = unsignedShort(given.usbVendorId);
  return filter;
}

// SerialPortRequestOptions, with corvane's own members `path` (a port by its path, listed or not)
// and `url` (a network port), and requestPort's checks of the filters.
function requestOptions(value) {
  const given = dictionary(value, 'The options of requestPort');
  const options = {};
  const allowed = given.allowedBluetoothServiceClassIds;
  if (allowed !== undefined) options.allowedBluetoothServiceClassIds = sequence(allowed, 'allowedBluetoothServiceClassIds', serviceUuid);
  const filters = given.filters;
  if (filters !== undefined) options.filters = sequence(filters, 'filters', portFilter);
  const path = given.path;
  if (path !== undefined) options.path = `${path}`;
  const url = given.url;
  if (url !== undefined) options.url = `${url}`;
  for (const filter of options.filters || []) {
    if (filter.bluetoothServiceClassId !== undefined) {
      if (filter.usbVendorId !== undefined || filter.usbProductId !== undefined) {
        throw argumentError('ERR_INVALID_ARG_VALUE', 'A filter cannot specify both bluetoothServiceClassId and usbVendorId or usbProductId.');
      }
    } else if (filter.usbVendorId === undefined) {
      if (filter.usbProductId !== undefined) throw argumentError('ERR_INVALID_ARG_VALUE', 'A filter containing a usbProductId must also specify a usbVendorId.');
      throw argumentError('ERR_INVALID_ARG_VALUE', 'A filter must provide a property to filter by.');
    }
  }
  return options;
}

// Whether a port with this SerialPortInfo matches the filter.
function matchesFilter(info, filter) {
  if (filter.bluetoothServiceClassId !== undefined) return info.bluetoothServiceClassId === filter.bluetoothServiceClassId;
  if (info.usbVendorId !== filter.usbVendorId) return false;
  return filter.usbProductId === undefined || info.usbProductId === filter.usbProductId;
}

module.exports = { serialOptions, checkSerialOptions, outputSignals, requestOptions, matchesFilter };
