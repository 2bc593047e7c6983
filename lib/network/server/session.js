'use strict';
// One client's connection to the device of `corvane serve` (serve.js): the bytes both ways, and
// for RFC 2217 the client's commands applied to the device and answered with the values in force,
// and the device's modem lines and line errors reported as they change (NOTIFY-MODEMSTATE from
// the device's waitLines, NOTIFY-LINESTATE from the line errors of its reads).
//
// What the client sends goes to the device at once, in the order it came: its data as writes,
// its settings and lines as update and set, which the device's queue places among the writes
// (docs/reference.md, "Call order"). Each answer is the value in force once its request has
// ended, and the answers go back in the order of the commands.
//
// Nothing the client does makes the session hold more than a bounded amount: the connection is
// not read while the data taken from it is on the device past PENDING_LIMIT, nor while more than
// PENDING_COMMANDS of its commands wait for their answers (on the device, or behind one that is),
// nor while the answers wait for the network past ANSWER_LIMIT (a client that sends commands and
// never reads their answers).

const { OPTION, TelnetDecoder, TelnetOptions, escapeIac } = require('../protocol/telnet');
const { lacksModemLines } = require('../../open-device');
const { isLineError } = require('../../errors');
const { settle } = require('../../settle');
const {
  COMMAND, CONTROL, PARITY_CODES, PURGE, REQUEST, SERVER, STOP_BITS_CODES, comPortCommand, controlGroup,
  lineControl, lineState, lineStateBit, modemBits, parityOf, parseComPort, stopBitsOf,
} = require('../protocol/rfc2217');

const PENDING_LIMIT = 65536;
const PENDING_COMMANDS = 64;
const ANSWER_LIMIT = 65536;
// How long a connection that the client has ended may take to receive the server's last bytes.
const LINGER_MS = 5000;

// The settings that each flow-control value of SET-CONTROL asks for. The outbound values are
// "outbound or both" (RFC 2217): alone, as pyserial sends them, they set both directions; a
// client that wants another inbound choice sends it after.
const FLOW_CONTROL = Object.freeze({
  [CONTROL.OUTBOUND_NONE]: { rtscts: false, xon: false, xoff: false },
  [CONTROL.OUTBOUND_XON]: { rtscts: false, xon: true, xoff: true },
  [CONTROL.OUTBOUND_HARDWARE]: { rtscts: true, xon: false, xoff: false },
  [CONTROL.INBOUND_NONE]: { xoff: false },
  [CONTROL.INBOUND_XON]: { xoff: true },
  [CONTROL.INBOUND_HARDWARE]: { rtscts: true },
});

class Session {
  // `device` is open, with the settings and lines of `settings`, `reader` (device-reader.js) reads
  // it and `modemLines` (device-lines.js) watches its lines; they stay open when the session ends.
  // `signature` is the text of the SIGNATURE answer.
  constructor(socket, device, reader, settings, { raw, signature, modemLines }) {
    this._socket = socket;
    this._device = device;
    this._reader = reader;
    this._modemLines = modemLines;
    // The settings and lines in force, and as asked by the requests made so far (an update
    // changes the keys given and needs the rate: that of the last update asked for).
    this._settings = { ...settings };
    this._lines = { brk: false, rts: settings.rts, dtr: settings.dtr, cts: false, dsr: false };
    this._askedRate = settings.baudRate;
    this._askedLines = { ...this._lines };
    this._raw = raw;
    this._signature = signature;
    // The answers in the order of their commands: each { bytes() } once its request has ended.
    this._answers = [];
    this._pendingBytes = 0;
    // The device requests of the session that have not ended.
    this._working = 0;
    this._answerBytes = 0;
    this._paused = false;
    // The client has ended its side: once what it sent has left the device, the session ends.
    this._finishing = false;
    this._ended = false;
    // The client's FLOWCONTROL-SUSPEND holds the device's data back until its RESUME.
    this._suspended = null;
    this._modem = null;
    this._modemMask = 0xff;
    // RFC 2217's default: no line state is reported until the client asks for it.
    this._lineMask = 0;
    this.ended = new Promise((resolve) => { this._resolveEnded = resolve; });
    this.failure = null;
    this.abandoned = false;

    if (raw) {
      socket.on('data', (chunk) => this._write(chunk));
    } else {
      this._options = new TelnetOptions((bytes) => this._send(bytes), {
        us: [OPTION.BINARY, OPTION.SGA, OPTION.COM_PORT],
        him: [OPTION.BINARY, OPTION.SGA, OPTION.COM_PORT],
      });
      const decoder = new TelnetDecoder({
        onData: (bytes) => this._write(bytes),
        onNegotiation: (verb, option) => this._options.receive(verb, option),
        onSubnegotiation: (option, parameters) => this._subnegotiation(option, parameters),
      });
      // A flood of commands stops the decoding at the limit: the rest of the chunk goes back to
      // the connection, which is not read until the device has taken the commands before it.
      socket.on('data', (chunk) => {
        const taken = decoder.decode(chunk);
        if (taken < chunk.length) socket.unshift(chunk.subarray(taken));
      });
    }
    socket.on('end', () => this._finish());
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

  // Protocol bytes to the client, counted until the network has taken them.
  _send(bytes) {
    if (this._ended) return;
    this._answerBytes += bytes.length;
    this._socket.write(bytes, () => {
      this._answerBytes -= bytes.length;
      this._flow();
    });
    this._flow();
  }

  // Reads the connection only while nothing it brought is backed up.
  _flow() {
    if (this._ended) return;
    const full = this._pendingBytes > PENDING_LIMIT || this._answers.length > PENDING_COMMANDS
      || this._answerBytes > ANSWER_LIMIT;
    if (full === this._paused) return;
    this._paused = full;
    if (full) this._socket.pause();
    else this._socket.resume();
  }

  // Ends the session once, at once: the client's connection is closed, and what it sent that the
  // device has not taken is dropped. `failure` is the device's Error, when it failed; `abandoned`
  // says that requests of the session were still on the device (a write that the device does not
  // take), which only closing the device ends.
  end(failure = null) {
    this._stop(failure, () => this._socket.destroy());
  }

  _stop(failure, closeConnection) {
    if (this._ended) return;
    this._ended = true;
    this.failure = failure;
    this.abandoned = this._working > 0;
    closeConnection();
    this._reader.release();
    this._modemLines.release();
    if (this._suspended) this._suspended.resume();
    this._answers = [];
    this._resolveEnded();
  }

  // The client has ended its side: once everything it sent has left the device (a drain, which
  // the device places after it) and been answered, the server ends its side too, after what it
  // still has for the client (for at most LINGER_MS, should the client not read it).
  async _finish() {
    if (this._finishing) return;
    this._finishing = true;
    await this._work(() => this._device.drain()).catch(() => {});
    this._stop(null, () => {
      this._socket.end();
      const timer = setTimeout(() => this._socket.destroy(), LINGER_MS);
      this._socket.once('close', () => clearTimeout(timer));
    });
  }

  // Hands a request to the device now, counted until it ends.
  async _work(request) {
    this._working += 1;
    try {
      return await request();
    } finally {
      this._working -= 1;
    }
  }

  // Device to client ------------------------------------------------------------------------

  async _relayDevice() {
    while (!this._ended) {
      const { bytes, error } = await new Promise((resolve) => this._reader.take(resolve));
      // A line error is the line's: the client hears of it as its mask asks, and the bytes go on.
      if (error && isLineError(error)) {
        const bit = lineStateBit(error.code) & this._lineMask;
        if (bit && !this._raw) this._answer(COMMAND.NOTIFY_LINESTATE, bit);
        continue;
      }
      if (error) {
        this.end(error);
        return;
      }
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

  async _write(bytes) {
    if (this._ended || this._finishing) return;
    this._pendingBytes += bytes.length;
    this._flow();
    try {
      await this._work(() => settle((callback) => this._device.write(bytes, callback)));
    } catch (error) {
      // A purge ends the writes it drops; anything else is the device failing.
      if (error.code !== 'ECANCELED') this.end(error);
    }
    this._pendingBytes -= bytes.length;
    this._flow();
  }

  // Runs `apply()` (the command's requests to the device, made now; null for none) and answers
  // with the bytes that `answer()` gives once it has ended, in the order of the commands.
  async _command(apply, answer) {
    if (this._ended || this._finishing) return;
    const slot = { answer: null };
    this._answers.push(slot);
    this._flow();
    if (apply) {
      try {
        await apply();
      } catch (error) {
        this.end(error);
        return;
      }
    }
    slot.answer = answer;
    while (this._answers.length > 0 && this._answers[0].answer) this._send(this._answers.shift().answer());
    this._flow();
  }

  // Takes one subnegotiation; returns false once the session takes no more for now.
  _subnegotiation(option, parameters) {
    if (option === OPTION.COM_PORT) this._comPortCommand(parameters);
    return !this._paused;
  }

  _comPortCommand(parameters) {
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
        if (value === '') this._command(null, this._reply(code, () => this._signature));
        break;
      case COMMAND.SET_LINESTATE_MASK:
        // Of the line state, the line errors are reported (break, framing, parity, overrun).
        this._command(null, () => {
          this._lineMask = value;
          return comPortCommand(SERVER + code, value);
        });
        break;
      case COMMAND.SET_MODEMSTATE_MASK:
        // Answered with the lines as they stand.
        this._command(null, () => {
          this._modemMask = value;
          const answer = comPortCommand(SERVER + code, value);
          if (this._modem === null) return answer;
          return Buffer.concat([answer, comPortCommand(SERVER + COMMAND.NOTIFY_MODEMSTATE, this._modem & value)]);
        });
        break;
      case COMMAND.SET_CONTROL:
        // The values past the last one RFC 2217 defines are reserved: not answered.
        if (value <= CONTROL.OUTBOUND_DSR) this._control(value);
        break;
      case COMMAND.SET_BAUDRATE:
      case COMMAND.SET_DATASIZE:
      case COMMAND.SET_PARITY:
      case COMMAND.SET_STOPSIZE:
        this._setting(code, value);
        break;
      default:
        // NOTIFY-LINESTATE and NOTIFY-MODEMSTATE go from server to client only.
        break;
    }
  }

  _answer(code, value) {
    this._send(comPortCommand(SERVER + code, value));
  }

  // The answer of a command: its code with the value that `value()` gives when it is its turn.
  _reply(code, value) {
    return () => comPortCommand(SERVER + code, value());
  }

  // Applies one line setting, then answers with the value in force.
  _setting(code, value) {
    const s = this._settings;
    if (code === COMMAND.SET_BAUDRATE) {
      this._command(() => value !== REQUEST && this._update({ baudRate: value }), this._reply(code, () => s.baudRate));
    } else if (code === COMMAND.SET_DATASIZE) {
      this._command(() => value >= 5 && value <= 8 && this._update({ dataBits: value }), this._reply(code, () => s.dataBits));
    } else if (code === COMMAND.SET_PARITY) {
      const parity = parityOf(value);
      this._command(() => parity && this._update({ parity }), this._reply(code, () => PARITY_CODES[s.parity]));
    } else {
      const stopBits = stopBitsOf(value);
      this._command(() => stopBits && this._update({ stopBits }), this._reply(code, () => STOP_BITS_CODES[s.stopBits]));
    }
  }

  // Asks the device for the change now; once it has ended, the settings in force are those it
  // took. A change the device refuses leaves them as they were, and the answer says so.
  async _update(change) {
    const asked = { baudRate: this._askedRate, ...change };
    this._askedRate = asked.baudRate;
    try {
      await this._work(() => this._device.update(asked));
      Object.assign(this._settings, change);
    } catch {
      if (this._askedRate === asked.baudRate) this._askedRate = this._settings.baudRate;
    }
  }

  _control(value) {
    const group = controlGroup(value);
    const s = this._settings;
    const flow = FLOW_CONTROL[value];
    if (group === 'outbound') {
      this._command(() => flow && this._update(flow), this._reply(COMMAND.SET_CONTROL,
        () => (s.rtscts ? CONTROL.OUTBOUND_HARDWARE : s.xon ? CONTROL.OUTBOUND_XON : CONTROL.OUTBOUND_NONE)));
    } else if (group === 'inbound') {
      this._command(() => flow && this._update(flow), this._reply(COMMAND.SET_CONTROL,
        () => (s.rtscts ? CONTROL.INBOUND_HARDWARE : s.xoff ? CONTROL.INBOUND_XON : CONTROL.INBOUND_NONE)));
    } else {
      const on = lineState(group, value);
      this._command(() => on !== undefined && this._setLine(group, on),
        this._reply(COMMAND.SET_CONTROL, () => lineControl(group, this._lines[group])));
    }
  }

  // Drives one output line, the others as the requests before asked them. On a device without
  // modem lines nothing holds another state, so the one asked for is the one in force.
  async _setLine(line, on) {
    const lines = { ...this._askedLines, [line]: on };
    this._askedLines = lines;
    try {
      await this._work(() => this._device.set(lines));
      this._lines[line] = on;
    } catch (error) {
      if (lacksModemLines(error)) this._lines[line] = on;
    }
  }

  // PURGE-DATA: the device's flush ends, at once, the writes before it that have not gone out;
  // each of the device's queues is purged only when the client names it.
  _purge(value) {
    const input = (value & PURGE.RECEIVED) !== 0;
    const output = (value & PURGE.TO_SEND) !== 0;
    // Answered all the same when it fails: what could be dropped here has been.
    this._command(() => (input || output) && this._work(() => this._device.flush({ input, output })).catch(() => {}),
      this._reply(COMMAND.PURGE_DATA, () => value));
  }

  // Tells the client where the modem lines stand, then of each change its mask asks for, as the
  // device reports them (no poll).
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
    this._modem = modemBits(lines);
    this._answer(COMMAND.NOTIFY_MODEMSTATE, this._modem & this._modemMask);
    this._modemLines.watch((changed) => {
      if (this._ended) return;
      const before = this._modem;
      const state = modemBits(changed);
      const notice = modemBits(changed, before);
      this._modem = state;
      if ((notice & 0x0f) & this._modemMask || (before ^ state) & this._modemMask) {
        this._answer(COMMAND.NOTIFY_MODEMSTATE, notice & this._modemMask);
      }
    });
  }
}

module.exports = { LINGER_MS, Session };
