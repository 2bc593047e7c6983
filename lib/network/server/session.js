'use strict';
// One client's connection to the device of `corvane serve` (serve.js): the bytes both ways, and
// for RFC 2217 the client's commands applied to the device and answered with the values in force,
// and the device's modem lines reported.

const { OPTION, TelnetDecoder, TelnetOptions, escapeIac } = require('../protocol/telnet');
const {
  COMMAND, CONTROL, PARITY_CODES, PURGE, REQUEST, SERVER, STOP_BITS_CODES, comPortCommand, controlGroup,
  lineControl, lineState, modemBits, parityOf, parseComPort, stopBitsOf,
} = require('../protocol/rfc2217');

// How often the modem lines are read while a client is connected: a change shows within this.
const MODEM_POLL_MS = 100;
// Bytes from the client waiting for the device; past this the connection is paused.
const PENDING_LIMIT = 65536;
const READ_SIZE = 65536;

// A device without modem lines (a pseudo-terminal) refuses to drive or read them: Linux answers
// ENOTTY.
const lacksModemLines = (error) => error.code === 'ENOTTY';

// One client's connection to the device.
class Session {
  constructor(socket, device, settings, { raw, path, signature }) {
    this._socket = socket;
    this._device = device;
    this._settings = { ...settings };
    this._raw = raw;
    this._path = path;
    this._signature = signature;
    this._lines = { brk: false, rts: settings.rts, dtr: settings.dtr, cts: false, dsr: false };
    // What came from the client for the device, in order: data, and commands that change it.
    this._pending = [];
    this._pendingBytes = 0;
    this._running = false;
    this._ended = false;
    // The client's FLOWCONTROL-SUSPEND holds the device's data back until its RESUME.
    this._suspended = null;
    this._modem = null;
    this._modemMask = 0xff;
    this._modemTimer = null;
    this.ended = new Promise((resolve) => { this._resolveEnded = resolve; });
    this.failure = null;

    if (raw) {
      socket.on('data', (chunk) => this._queue({ data: chunk }));
    } else {
      this._options = new TelnetOptions((bytes) => this._send(bytes), {
        us: [OPTION.BINARY, OPTION.SGA, OPTION.COM_PORT],
        him: [OPTION.BINARY, OPTION.SGA, OPTION.COM_PORT],
      });
      const decoder = new TelnetDecoder({
        onData: (bytes) => this._queue({ data: bytes }),
        onNegotiation: (verb, option) => this._options.receive(verb, option),
        onSubnegotiation: (option, parameters) => this._subnegotiation(option, parameters),
      });
      socket.on('data', (chunk) => decoder.decode(chunk));
    }
    socket.on('error', () => this.end());
    socket.on('close', () => this.end());
  }

  start() {
    if (!this._raw) {
      for (const side of ['us', 'him']) {
        this._options.ask(side, OPTION.BINARY);
        this._options.ask(side, OPTION.SGA);
      }
      this._options.ask('him', OPTION.COM_PORT);
      this._watchModem();
    }
    this._relayDevice();
  }

  _send(bytes) {
    if (!this._ended) this._socket.write(bytes);
  }

  _answer(code, value) {
    this._send(comPortCommand(SERVER + code, value));
  }

  // Ends the session once: the client's connection and the device are closed.
  end(failure = null) {
    if (this._ended) return;
    this._ended = true;
    this.failure = failure;
    clearTimeout(this._modemTimer);
    this._socket.destroy();
    if (this._suspended) this._suspended.resume();
    this._device.close().catch(() => {}).then(() => this._resolveEnded());
  }

  // Device to client ------------------------------------------------------------------------

  async _relayDevice() {
    const buffer = Buffer.alloc(READ_SIZE);
    while (!this._ended) {
      let count;
      try {
        count = await new Promise((resolve, reject) => {
          this._device.read(buffer, (error, bytesRead) => (error ? reject(error) : resolve(bytesRead)));
        });
      } catch (error) {
        this.end(error);
        return;
      }
      const bytes = Buffer.from(buffer.subarray(0, count));
      // What a read brought while the client had suspended the flow waits for its resume.
      if (this._suspended) await this._suspended.promise;
      if (this._ended) return;
      if (!this._socket.write(this._raw ? bytes : escapeIac(bytes))) {
        await new Promise((resolve) => {
          this._socket.once('drain', resolve);
          this._socket.once('close', resolve);
        });
      }
    }
  }

  // Client to device ------------------------------------------------------------------------

  _queue(item) {
    if (this._ended) return;
    this._pending.push(item);
    if (item.data) {
      this._pendingBytes += item.data.length;
      if (this._pendingBytes > PENDING_LIMIT) this._socket.pause();
    }
    this._run();
  }

  // Takes what came from the client one item at a time: consecutive data as one write, a
  // command once the data before it has been written.
  async _run() {
    if (this._running) return;
    this._running = true;
    while (!this._ended && this._pending.length > 0) {
      const item = this._pending.shift();
      if (item.data) {
        const parts = [item.data];
        while (this._pending.length > 0 && this._pending[0].data) parts.push(this._pending.shift().data);
        const data = parts.length === 1 ? parts[0] : Buffer.concat(parts);
        this._pendingBytes -= data.length;
        if (this._pendingBytes <= PENDING_LIMIT) this._socket.resume();
        try {
          await this._device.write(data);
        } catch (error) {
          // A purge ends the write it drops; anything else is the device failing.
          if (error.code !== 'ECANCELED') {
            this.end(error);
            break;
          }
        }
      } else {
        try {
          await item.command();
        } catch (error) {
          this.end(error);
        }
      }
    }
    this._running = false;
  }

  _subnegotiation(option, parameters) {
    if (option !== OPTION.COM_PORT) return;
    const command = parseComPort(parameters);
    if (!command || command.code >= SERVER) return;
    const { code, value } = command;
    switch (code) {
      case COMMAND.PURGE_DATA:
        this._purge(value);
        break;
      case COMMAND.FLOWCONTROL_SUSPEND:
        if (!this._suspended) {
          let resume;
          const promise = new Promise((resolve) => { resume = resolve; });
          this._suspended = { promise, resume: () => { this._suspended = null; resume(); } };
        }
        break;
      case COMMAND.FLOWCONTROL_RESUME:
        if (this._suspended) this._suspended.resume();
        break;
      case COMMAND.SIGNATURE:
        // The client's own signature needs no answer; an empty one asks for ours.
        if (value === '') this._answer(code, this._signature);
        break;
      case COMMAND.SET_LINESTATE_MASK:
        // No line state is read from the device, so none is ever reported.
        this._answer(code, value);
        break;
      case COMMAND.SET_MODEMSTATE_MASK:
        this._modemMask = value;
        this._answer(code, value);
        if (this._modem !== null) this._answer(COMMAND.NOTIFY_MODEMSTATE, this._modem & value);
        break;
      case COMMAND.SET_BAUDRATE:
      case COMMAND.SET_DATASIZE:
      case COMMAND.SET_PARITY:
      case COMMAND.SET_STOPSIZE:
      case COMMAND.SET_CONTROL:
        this._queue({ command: () => this._setting(code, value) });
        break;
      default:
        // NOTIFY-LINESTATE and NOTIFY-MODEMSTATE go from server to client only.
        break;
    }
  }

  // Applies one setting command, then answers with the value in force.
  async _setting(code, value) {
    const s = this._settings;
    if (code === COMMAND.SET_BAUDRATE) {
      if (value !== REQUEST) await this._update({ baudRate: value });
      this._answer(code, s.baudRate);
    } else if (code === COMMAND.SET_DATASIZE) {
      if (value >= 5 && value <= 8) await this._update({ dataBits: value });
      this._answer(code, s.dataBits);
    } else if (code === COMMAND.SET_PARITY) {
      const parity = parityOf(value);
      if (parity) await this._update({ parity });
      this._answer(code, PARITY_CODES[s.parity]);
    } else if (code === COMMAND.SET_STOPSIZE) {
      const stopBits = stopBitsOf(value);
      if (stopBits) await this._update({ stopBits });
      this._answer(code, STOP_BITS_CODES[s.stopBits]);
    } else {
      await this._control(value);
    }
  }

  async _update(change) {
    try {
      await this._device.update({ baudRate: this._settings.baudRate, ...change });
      Object.assign(this._settings, change);
    } catch {
      // The device keeps what it had, and the answer says so.
    }
  }

  async _control(value) {
    const group = controlGroup(value);
    const s = this._settings;
    if (group === 'outbound') {
      if (value === CONTROL.OUTBOUND_NONE) await this._update({ rtscts: false, xon: false });
      else if (value === CONTROL.OUTBOUND_XON) await this._update({ rtscts: false, xon: true });
      else if (value === CONTROL.OUTBOUND_HARDWARE) await this._update({ rtscts: true, xon: false });
      this._answer(COMMAND.SET_CONTROL, s.rtscts ? CONTROL.OUTBOUND_HARDWARE : s.xon ? CONTROL.OUTBOUND_XON : CONTROL.OUTBOUND_NONE);
    } else if (group === 'inbound') {
      if (value === CONTROL.INBOUND_NONE) await this._update({ xoff: false });
      else if (value === CONTROL.INBOUND_XON) await this._update({ xoff: true });
      else if (value === CONTROL.INBOUND_HARDWARE) await this._update({ rtscts: true });
      this._answer(COMMAND.SET_CONTROL, s.rtscts ? CONTROL.INBOUND_HARDWARE : s.xoff ? CONTROL.INBOUND_XON : CONTROL.INBOUND_NONE);
    } else {
      const on = lineState(group, value);
      if (on !== undefined) await this._setLine(group, on);
      this._answer(COMMAND.SET_CONTROL, lineControl(group, this._lines[group]));
    }
  }

  // Drives one output line. On a device without modem lines nothing holds another state, so the
  // one asked for is the one in force.
  async _setLine(line, on) {
    const lines = { ...this._lines, [line]: on };
    try {
      await this._device.set(lines);
      this._lines = lines;
    } catch (error) {
      if (lacksModemLines(error)) this._lines = lines;
    }
  }

  // PURGE-DATA acts at once, ahead of what waits: the data not yet written to the device is
  // dropped with the device's queue; each of the device's queues only when the client names it.
  async _purge(value) {
    const input = (value & PURGE.RECEIVED) !== 0;
    const output = (value & PURGE.TO_SEND) !== 0;
    if (output) {
      this._pending = this._pending.filter((item) => !item.data);
      this._pendingBytes = 0;
      this._socket.resume();
    }
    if (input || output) {
      try {
        await this._device.flush({ input, output });
      } catch {
        // Answered all the same: what could be dropped here has been.
      }
    }
    this._answer(COMMAND.PURGE_DATA, value);
  }

  // Reads the modem lines now and then, and tells the client of each change its mask asks for.
  async _watchModem() {
    let lines;
    try {
      lines = await this._device.get();
    } catch (error) {
      // A device without modem lines has them all low, as RFC 2217 servers report it; a device
      // that has gone is the relay's to find.
      if (lacksModemLines(error) && this._modem === null) {
        this._modem = 0;
        this._answer(COMMAND.NOTIFY_MODEMSTATE, 0);
      }
      return;
    }
    if (this._ended) return;
    const before = this._modem;
    const state = modemBits(lines);
    this._modem = state;
    // The first reading tells the client where the lines stand; later ones, what changed.
    if (before === null) this._answer(COMMAND.NOTIFY_MODEMSTATE, state & this._modemMask);
    else if (before !== state) {
      const notice = modemBits(lines, before);
      if ((notice & 0x0f) & this._modemMask || (before ^ state) & this._modemMask) {
        this._answer(COMMAND.NOTIFY_MODEMSTATE, notice & this._modemMask);
      }
    }
    this._modemTimer = setTimeout(() => this._watchModem(), MODEM_POLL_MS);
  }
}

module.exports = { Session, lacksModemLines };
