'use strict';
// The COM-PORT-OPTION of RFC 2217: its commands, and the values of the line settings and control
// lines in both directions. The client sends a command by its number; the server answers with
// the number plus 100 and the value in force.

const { OPTION, subnegotiation } = require('./telnet');

const COMMAND = Object.freeze({
  SIGNATURE: 0,
  SET_BAUDRATE: 1,
  SET_DATASIZE: 2,
  SET_PARITY: 3,
  SET_STOPSIZE: 4,
  SET_CONTROL: 5,
  NOTIFY_LINESTATE: 6,
  NOTIFY_MODEMSTATE: 7,
  FLOWCONTROL_SUSPEND: 8,
  FLOWCONTROL_RESUME: 9,
  SET_LINESTATE_MASK: 10,
  SET_MODEMSTATE_MASK: 11,
  PURGE_DATA: 12,
});
const SERVER = 100;
const COMMAND_NAMES = Object.fromEntries(Object.entries(COMMAND).map(([name, code]) => [code, name.replace(/_/g, '-')]));

// Value 0 of SET-BAUDRATE, SET-DATASIZE, SET-PARITY and SET-STOPSIZE asks for the value in force.
const REQUEST = 0;

const PARITY_CODES = Object.freeze({ none: 1, odd: 2, even: 3, mark: 4, space: 5 });
const STOP_BITS_CODES = Object.freeze({ 1: 1, 2: 2, 1.5: 3 });

// SET-CONTROL values. Outbound flow control (1 to 3) is "outbound or both" in the RFC: a client
// sends the inbound choice (14 to 16) after it.
const CONTROL = Object.freeze({
  OUTBOUND_REQUEST: 0, OUTBOUND_NONE: 1, OUTBOUND_XON: 2, OUTBOUND_HARDWARE: 3,
  BREAK_REQUEST: 4, BREAK_ON: 5, BREAK_OFF: 6,
  DTR_REQUEST: 7, DTR_ON: 8, DTR_OFF: 9,
  RTS_REQUEST: 10, RTS_ON: 11, RTS_OFF: 12,
  INBOUND_REQUEST: 13, INBOUND_NONE: 14, INBOUND_XON: 15, INBOUND_HARDWARE: 16,
  OUTBOUND_DCD: 17, INBOUND_DTR: 18, OUTBOUND_DSR: 19,
});
const CONTROL_NAMES = Object.fromEntries(Object.entries(CONTROL).map(([name, code]) => [code, name.replace(/_/g, ' ')]));

// What a SET-CONTROL value is about (flow control, or the line by the name `set` gives it): its
// answer comes back as a value of the same group.
function controlGroup(value) {
  if (value <= 3 || value === 17 || value === 19) return 'outbound';
  if (value <= 6) return 'brk';
  if (value <= 9) return 'dtr';
  if (value <= 12) return 'rts';
  return 'inbound';
}

// The SET-CONTROL values that switch the output lines: [request, on, off].
const LINE_CONTROL = Object.freeze({
  brk: [CONTROL.BREAK_REQUEST, CONTROL.BREAK_ON, CONTROL.BREAK_OFF],
  dtr: [CONTROL.DTR_REQUEST, CONTROL.DTR_ON, CONTROL.DTR_OFF],
  rts: [CONTROL.RTS_REQUEST, CONTROL.RTS_ON, CONTROL.RTS_OFF],
});
const lineControl = (line, on) => LINE_CONTROL[line][on ? 1 : 2];
// The line's state in a SET-CONTROL answer of its group, or undefined for a value that says none.
function lineState(line, value) {
  const [, on, off] = LINE_CONTROL[line];
  return value === on ? true : value === off ? false : undefined;
}

// The flow-control values for the Port's settings: hardware (RTS/CTS) both ways for rtscts;
// otherwise XON/XOFF on output for xon and on input for xoff.
function flowControls({ rtscts, xon, xoff }) {
  if (rtscts) return [CONTROL.OUTBOUND_HARDWARE, CONTROL.INBOUND_HARDWARE];
  return [xon ? CONTROL.OUTBOUND_XON : CONTROL.OUTBOUND_NONE, xoff ? CONTROL.INBOUND_XON : CONTROL.INBOUND_NONE];
}

// The Port's settings for the answer to the outbound choice, and for the inbound one; a choice
// that was not answered (undefined) leaves its settings unknown (null).
function outboundSettings(outbound) {
  if (outbound === undefined) return { rtscts: null, xon: null };
  return { rtscts: outbound === CONTROL.OUTBOUND_HARDWARE, xon: outbound === CONTROL.OUTBOUND_XON };
}
const inboundSettings = (inbound) => ({ xoff: inbound === undefined ? null : inbound === CONTROL.INBOUND_XON });

// NOTIFY-MODEMSTATE bits: the lines' states, and the changes since the last notice.
const MODEM = Object.freeze({ CD: 0x80, RI: 0x40, DSR: 0x20, CTS: 0x10, DELTA_CD: 0x08, TRAILING_RI: 0x04, DELTA_DSR: 0x02, DELTA_CTS: 0x01 });

const modemLines = (bits) => ({
  cts: (bits & MODEM.CTS) !== 0, dsr: (bits & MODEM.DSR) !== 0, dcd: (bits & MODEM.CD) !== 0, ri: (bits & MODEM.RI) !== 0,
});

// The state bits of { cts, dsr, dcd, ri }, with the change bits against `before` (state bits).
function modemBits(lines, before = null) {
  const bits = (lines.cts ? MODEM.CTS : 0) | (lines.dsr ? MODEM.DSR : 0) | (lines.dcd ? MODEM.CD : 0) | (lines.ri ? MODEM.RI : 0);
  if (before === null) return bits;
  const changed = bits ^ before;
  return bits | (changed & MODEM.CTS ? MODEM.DELTA_CTS : 0) | (changed & MODEM.DSR ? MODEM.DELTA_DSR : 0)
    | (changed & MODEM.CD ? MODEM.DELTA_CD : 0) | (before & MODEM.RI && !(bits & MODEM.RI) ? MODEM.TRAILING_RI : 0);
}

// PURGE-DATA values, as the server sees its buffers: 1 what it received from the device, 2 what
// it is to send to the device.
const PURGE = Object.freeze({ RECEIVED: 1, TO_SEND: 2, BOTH: 3 });

// The subnegotiation of one command; the baud rate is four bytes in network order, every other
// value one byte, the signature text as it is.
function comPortCommand(code, value) {
  let parameters;
  if (value === undefined) parameters = [];
  else if (typeof value === 'string') parameters = [...Buffer.from(value, 'latin1')];
  else if (code % SERVER === COMMAND.SET_BAUDRATE) parameters = [value >>> 24, (value >>> 16) & 0xff, (value >>> 8) & 0xff, value & 0xff];
  else parameters = [value];
  return subnegotiation(OPTION.COM_PORT, [code, ...parameters]);
}

// The command and value of a COM-PORT-OPTION subnegotiation's parameters, or null for an empty
// or short one. The value is a number, for SIGNATURE the text, and none for the flow control.
function parseComPort(parameters) {
  if (parameters.length < 1) return null;
  const code = parameters[0];
  const body = parameters.subarray(1);
  const command = code % SERVER;
  if (command === COMMAND.FLOWCONTROL_SUSPEND || command === COMMAND.FLOWCONTROL_RESUME) return { code, value: undefined };
  if (command === COMMAND.SIGNATURE) return { code, value: body.toString('latin1') };
  if (command === COMMAND.SET_BAUDRATE) return body.length < 4 ? null : { code, value: body.readUInt32BE(0) };
  if (body.length < 1) return null;
  return { code, value: body[0] };
}

const keyOf = (table, code) => {
  const found = Object.entries(table).find(([, value]) => value === code);
  return found && found[0];
};
const parityOf = (code) => keyOf(PARITY_CODES, code);
const stopBitsOf = (code) => {
  const key = keyOf(STOP_BITS_CODES, code);
  return key === undefined ? undefined : Number(key);
};

module.exports = {
  COMMAND, COMMAND_NAMES, SERVER, REQUEST, CONTROL, CONTROL_NAMES, PARITY_CODES, STOP_BITS_CODES, MODEM, PURGE,
  controlGroup, lineControl, lineState, flowControls, outboundSettings, inboundSettings, modemLines, modemBits, comPortCommand,
  parseComPort, parityOf, stopBitsOf,
};
